// What the internet source and the reader share when they load a URL: the asynchronous
// WinINet session, and the error object a failed Load leaves.
#pragma once

#include "platform/platform.h"

// Opens an asynchronous session whose handles report to RequestCompletion, with the proxy
// credentials given (either may be null); null when it cannot be opened.
HINTERNET OpenInternetSession(const WCHAR* proxy_user, const WCHAR* proxy_password);
// Leaves an error object with `text`, made printable, for the caller of a failed Load.
void SetLoadError(const WCHAR* text);
