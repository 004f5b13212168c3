// Words for the HTTP client's error codes that the internet source reports, one table for
// every target: the filter's error objects say them, and the hosts' messages say them
// where the system has no text of its own for a code (on Linux it has none at all, and
// Wine's WinINet has none for several, "connection reset" among them).
#pragma once

#include "platform/kernel.h"
#include "platform/wininet.h"

namespace platform {

// A short lower-case phrase that fits after "cannot open URL: " or "broke off: "; null
// for a code outside the table.
inline const char* InternetErrorWords(DWORD code) {
  switch (code) {
    case ERROR_INTERNET_TIMEOUT:
      return "timed out";
    case ERROR_INTERNET_INTERNAL_ERROR:
      return "internal error of the HTTP client";
    case ERROR_INTERNET_INVALID_URL:
      return "not a valid URL";
    case ERROR_INTERNET_UNRECOGNIZED_SCHEME:
      return "unsupported URL scheme";
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
      return "host not found";
    case ERROR_INTERNET_OPERATION_CANCELLED:
      return "cancelled";
    case ERROR_INTERNET_CANNOT_CONNECT:
      return "connection refused";
    case ERROR_INTERNET_CONNECTION_ABORTED:
      return "connection closed by the server";
    case ERROR_INTERNET_CONNECTION_RESET:
      return "connection reset";
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
      return "certificate expired or not yet valid";
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
      return "certificate is for another host";
    case ERROR_INTERNET_INVALID_CA:
    case ERROR_INTERNET_SEC_CERT_ERRORS:
    case ERROR_INTERNET_SEC_INVALID_CERT:
      return "certificate not trusted";
    case ERROR_INTERNET_SECURITY_CHANNEL_ERROR:
      return "secure connection failed";
    case ERROR_HTTP_INVALID_SERVER_RESPONSE:
      return "invalid answer from the server";
    case ERROR_HTTP_REDIRECT_FAILED:
      return "too many redirects, or a redirect to another scheme";
    case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW:
      return "the server's answer head is too large";
    default:
      return nullptr;
  }
}

}  // namespace platform
