// URLs as the host shows them, hands them to the filter, and names files after them.
#pragma once

#include <string>

// The URL with the password of its user information, if any, shown as "***".
std::string UrlForDisplay(const std::string& url);
// The URL with every byte outside printable ASCII after its host (path, query,
// fragment) percent-encoded as UTF-8, the same on both targets: WinINet would
// otherwise convert such characters through the ANSI code page.
std::string UrlForLoad(const std::string& url);
// The file name the URL's path ends with, percent-decoded ("/a/b%20c.ogg?x" -> "b c.ogg");
// empty when the path has none, or when it is no safe name in the current directory
// (".", "..", a separator in it).
std::string FileNameFromUrl(const std::string& url);
