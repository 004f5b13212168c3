// The versions of the libraries under the Linux platform layer, asked of them: libcurl
// and its TLS library through curl_version_info, SQLite through sqlite3_libversion.
#include <curl/curl.h>
#include <sqlite3.h>

#include <cstring>

#include "platform/versions.h"

namespace platform {

std::vector<LibraryVersion> RuntimeLibraryVersions() {
  std::vector<LibraryVersion> versions;
  const curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
  versions.push_back(
      {"libcurl", curl != nullptr && curl->version != nullptr ? curl->version : "unknown", "HTTP client"});
  // "OpenSSL/3.0.11": the name and the version. A build with several TLS libraries
  // names them all in one text, kept whole.
  const char* tls = curl != nullptr ? curl->ssl_version : nullptr;
  if (tls != nullptr && *tls != 0) {
    const char* slash = std::strchr(tls, '/');
    if (slash != nullptr && std::strchr(tls, ' ') == nullptr) {
      versions.push_back({std::string(tls, slash), slash + 1, "TLS, through libcurl"});
    } else {
      versions.push_back({tls, "", "TLS, through libcurl"});
    }
  } else {
    versions.push_back({"TLS", "none", "libcurl was built without one, so no https"});
  }
  versions.push_back({"SQLite", sqlite3_libversion(), "registry store"});
  return versions;
}

}  // namespace platform
