// Text a server sent as bytes (a metadata title, an error page's line, a stream comment),
// as wide text: UTF-8 where the bytes are UTF-8, else Latin-1, the two ways such text is
// written in practice. Nothing is made printable here (see printable_text.h).
#pragma once

#include "platform/platform.h"
#include "source/wide_text.h"

// Appends the `size` bytes at `bytes` decoded as above; a zero byte ends them.
void AppendBytesAsText(const BYTE* bytes, DWORD size, WideText* out);
