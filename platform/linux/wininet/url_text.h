// Checks and encodings of URL text shared by the URL splitter and request opening.
#pragma once

#include <cstddef>
#include <string>

#include "platform/types.h"

namespace wininet {

// True if the text has a control character (below U+0020, or U+007F): such a URL could
// smuggle extra header lines into a request.
bool HasControlCharacters(LPCWSTR text, std::size_t length);

// True if the text has a line break. A user name goes into a header as text (Digest
// authentication), where a line break would start a header line of the caller's choosing.
bool HasLineBreak(LPCWSTR text, std::size_t length);

// The request target for an object name as libcurl should send it: UTF-8, with spaces
// and non-ASCII bytes percent-encoded, "/" for an empty name, "/" put in front of a
// relative one. False if the name has control characters.
bool RequestTarget(LPCWSTR object, std::string* target);

// A host name for a URL: IPv6 addresses in brackets. False if the name is empty or has
// characters that cannot be in a host name (white space, controls, URL delimiters).
bool UrlHost(LPCWSTR server, std::string* host);

}  // namespace wininet
