// What `inetsrc --version` prints: the program's version, then each library under it
// with the version it reports at run time and what it does here.
#pragma once

#include <string>

// "inetsrc 1.0.0\nlibcurl 7.88.1: HTTP client\n..." without a final line end.
std::string VersionText();
