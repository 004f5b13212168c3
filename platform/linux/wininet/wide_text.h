// UTF-16 <-> UTF-8 conversions for the HTTP client, which speaks UTF-16 to its callers
// and UTF-8 to libcurl.
#pragma once

#include <cstddef>
#include <string>

#include "platform/kernel.h"

namespace wininet {

// The text up to the first terminator, or up to `length` characters when it is given
// (a terminator within them still ends the text). Null gives the empty string.
std::string ToUtf8(LPCWSTR text, std::size_t length = std::string::npos);
std::u16string ToUtf16(const std::string& text);

// Writes `text` as UTF-16 with a terminator into a caller's buffer of `*length` bytes, the
// way WinINet answers a query for text: ERROR_SUCCESS with `*length` the bytes written
// without the terminator, or ERROR_INSUFFICIENT_BUFFER with `*length` the bytes needed
// with it.
DWORD WriteWideText(const std::string& text, void* buffer, DWORD* length);

}  // namespace wininet
