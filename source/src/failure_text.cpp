/*
 * Turns a WinINet or Win32 error code into a short English phrase with one stateless switch; the
 * phrases are string literals, so callers never free them.
 */
#include "source/failure_text.h"

// Expects the plain code, not an HRESULT: 12002 gives "timed out", but HRESULT_FROM_WIN32(12002),
// 0x80072EE2, matches no case.
const char* FailureTextOf(DWORD error) {
  switch (error) {
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
      return "host not found";
    case ERROR_INTERNET_CANNOT_CONNECT:
      return "connection refused";
    case ERROR_INTERNET_TIMEOUT:
      return "timed out";
    case ERROR_INTERNET_CONNECTION_RESET:
      return "connection reset";
    case ERROR_INTERNET_CONNECTION_ABORTED:
      return "connection closed by the server";
    // Date and host name mismatches have their own cases below; these three codes share one text.
    case ERROR_INTERNET_INVALID_CA:
    case ERROR_INTERNET_SEC_INVALID_CERT:
    case ERROR_INTERNET_SEC_CERT_ERRORS:
      return "certificate not trusted";
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
      return "certificate expired or not yet valid";
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
      return "certificate is for another host";
    case ERROR_INTERNET_SECURITY_CHANNEL_ERROR:
      return "secure connection failed";
    case ERROR_HTTP_REDIRECT_FAILED:
      return "too many redirects, or a redirect to another scheme";
    case ERROR_HTTP_INVALID_SERVER_RESPONSE:
      return "invalid answer from the server";
    case ERROR_INTERNET_INVALID_URL:
      return "not a valid URL";
    case ERROR_INTERNET_UNRECOGNIZED_SCHEME:
      return "unsupported URL scheme";
    case ERROR_INTERNET_OPERATION_CANCELLED:
      return "cancelled";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return "out of memory";
    // Keeps the result non-null for unlisted codes, including raw socket errors such as
    // WSAECONNRESET unless mapped to WinINet's first.
    default:
      return "the request failed";
  }
}
