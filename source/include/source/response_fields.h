// Fields of a request's final response head, as the filter reads them.
#pragma once

#include "platform/platform.h"

// A text field into `text` (of `chars` characters); false, with `text` empty, when the
// server sent none or it does not fit.
bool QueryText(HINTERNET request, DWORD field, WCHAR* text, DWORD chars);
// The status code, or 0 when there is none.
DWORD QueryStatus(HINTERNET request);
