// How a libcurl failure shows to WinINet callers.
#pragma once

#include <curl/curl.h>

#include "platform/wininet.h"

namespace wininet {

// The ERROR_INTERNET_* / ERROR_HTTP_* code for a failed transfer; the easy handle is
// asked for the certificate check's result on TLS failures.
DWORD ErrorFromCurl(CURLcode code, CURL* easy);

}  // namespace wininet
