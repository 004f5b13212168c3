// The libraries that stand under the platform layer, with their versions as they report
// them at run time (not the headers a build saw), for a program's --version. On Linux:
// libcurl (the HTTP client), the TLS library libcurl uses, SQLite (the registry store);
// on Windows: the system's WinINet, its TLS provider and the media runtime, by their
// files' versions, and the system's version.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct LibraryVersion {
  std::string name;     // "libcurl", "OpenSSL", "wininet.dll", ...
  std::string version;  // as the library reports it, "7.88.1"; "unknown" when it cannot say
  std::string role;     // what it does here, "HTTP client"
};

std::vector<LibraryVersion> RuntimeLibraryVersions();

}  // namespace platform
