// The check of a URL's scheme before anything is fetched: the filter opens http and
// https URLs only, written "http://" or "https://" (in any case). A near miss ("htp://",
// "http:/", "http//", no scheme at all) is told with the URL it most likely meant.
#pragma once

#include <string>

// True when the URL begins with "http://" or "https://". Otherwise false, with *why in
// words: "unsupported URL scheme 'htp'; did you mean 'http://host/x'?", or the same
// without a suggestion when nothing comes close ("ftp"). The suggestion shows a password
// in the URL as "***".
bool CheckUrlScheme(const std::string& url, std::string* why);
