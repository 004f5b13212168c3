// URLs as the host shows them, hands them to the filter, and names files after them.
#pragma once

#include <string>

// The URL with the password of its user information, if any, shown as "***".
std::string UrlForDisplay(const std::string& url);
// The URL with every byte outside printable ASCII after its host (path, query,
// fragment) percent-encoded as UTF-8, the same on both targets: WinINet would
// otherwise convert such characters through the ANSI code page.
std::string UrlForLoad(const std::string& url);
// The file name the URL's path ends with, percent-decoded ("/a/b%20c.ogg?x" -> "b c.ogg").
// False, with *why in words, when the path has none, or when it is no safe name of a file
// in the current directory: "." or "..", a path separator or a colon in it, or bytes that
// could not be printed as they are (a control character such as LF or ESC, bytes that are
// not UTF-8), which are refused rather than replaced.
bool FileNameFromUrl(const std::string& url, std::string* name, std::string* why);
