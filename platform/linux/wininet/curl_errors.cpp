#include "wininet/curl_errors.h"

#include <cerrno>

namespace wininet {

namespace {

// Certificate check results (OpenSSL's X509_V_ERR_* numbers) libcurl reports.
constexpr long kCertNotYetValid = 9;
constexpr long kCertHasExpired = 10;
constexpr long kSelfSignedLeaf = 18;
constexpr long kSelfSignedInChain = 19;
constexpr long kUnknownIssuerLocal = 20;
constexpr long kUnverifiableLeaf = 21;
constexpr long kHostnameMismatch = 62;
constexpr long kIpAddressMismatch = 64;

DWORD CertificateError(CURL* easy) {
  long result = 0;
  if (easy == nullptr || curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &result) != CURLE_OK) {
    return ERROR_INTERNET_SEC_CERT_ERRORS;
  }
  switch (result) {
    case 0:
    case 1:  // libcurl checks the host name before it reads the chain's result (left at 1)
    case kHostnameMismatch:
    case kIpAddressMismatch:
      return ERROR_INTERNET_SEC_CERT_CN_INVALID;
    case kCertNotYetValid:
    case kCertHasExpired:
      return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
    case kSelfSignedLeaf:
    case kSelfSignedInChain:
    case kUnknownIssuerLocal:
    case kUnverifiableLeaf:
      return ERROR_INTERNET_INVALID_CA;
    default:
      return ERROR_INTERNET_SEC_CERT_ERRORS;
  }
}

// A receive that failed: the connection broke (a reset, a network error), or what came
// was not a body (broken chunk framing, a TLS stream ended without its close), which
// libcurl reports with the same code but no system error of the connection's.
DWORD ReceiveError(CURL* easy) {
  long os_error = 0;
  if (easy != nullptr) curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_error);
  switch (os_error) {
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
    case ETIMEDOUT:
    case ENETRESET:
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTUNREACH:
      return ERROR_INTERNET_CONNECTION_RESET;
    default:
      return ERROR_INTERNET_CONNECTION_ABORTED;
  }
}

// libcurl refuses a header line longer than it takes (100 KiB) as out of memory (from
// 8.6 as too large, a head longer than it takes too): before the first body byte, that is
// what the failure was.
DWORD OutOfRoomError(CURL* easy) {
  curl_off_t body = 0;
  if (easy != nullptr && curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &body) == CURLE_OK && body == 0)
    return ERROR_WINHTTP_HEADER_SIZE_OVERFLOW;
  return ERROR_NOT_ENOUGH_MEMORY;
}

}  // namespace

DWORD ErrorFromCurl(CURLcode code, CURL* easy) {
  switch (code) {
    case CURLE_OK:
      return ERROR_SUCCESS;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
      return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
      return ERROR_INTERNET_TIMEOUT;
    case CURLE_PEER_FAILED_VERIFICATION:
      return CertificateError(easy);
    case CURLE_SSL_CACERT_BADFILE:
      return ERROR_INTERNET_INVALID_CA;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED:
      return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_UNSUPPORTED_PROTOCOL:  // our requests are http(s): only a redirect gets here
      return ERROR_HTTP_REDIRECT_FAILED;
    case CURLE_URL_MALFORMAT:
      return ERROR_INTERNET_INVALID_URL;
    case CURLE_PARTIAL_FILE:
      return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_RECV_ERROR:
      return ReceiveError(easy);
    case CURLE_SEND_ERROR:
      return ERROR_INTERNET_CONNECTION_RESET;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_BAD_CONTENT_ENCODING:
      return ERROR_HTTP_INVALID_SERVER_RESPONSE;
#if LIBCURL_VERSION_NUM >= 0x080600
    case CURLE_TOO_LARGE:
#endif
    case CURLE_OUT_OF_MEMORY:
      return OutOfRoomError(easy);
    case CURLE_ABORTED_BY_CALLBACK:
      return ERROR_INTERNET_OPERATION_CANCELLED;
    default:
      return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

}  // namespace wininet
