// Why a request failed, in the words a user reads: the filter puts these in the error
// object of a failed Load.
#pragma once

#include "platform/platform.h"

// A WinINet (or system) error code as a short lower-case phrase ("host not found",
// "connection refused", "certificate not trusted", ...); a generic phrase for a code
// without one of its own.
const char* FailureTextOf(DWORD error);
