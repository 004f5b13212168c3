// UTF-16 <-> UTF-8 conversions for the HTTP client, which speaks UTF-16 to its callers
// and UTF-8 to libcurl.
#pragma once

#include <cstddef>
#include <string>

#include "platform/types.h"

namespace wininet {

// The text up to the first terminator, or up to `length` characters when it is given
// (a terminator within them still ends the text). Null gives the empty string.
std::string ToUtf8(LPCWSTR text, std::size_t length = std::string::npos);
std::u16string ToUtf16(const std::string& text);

}  // namespace wininet
