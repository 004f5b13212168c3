// The HTTP client: the WinINet functions the internet source calls, plus
// HttpQueryInfoW for the status, the fields that make a transfer resumable and the head.
#pragma once

#include "platform/kernel.h"
#include "platform/types.h"

#if defined(_WIN32)

#include <wininet.h>

#else  // Linux

using HINTERNET = void*;
using INTERNET_PORT = WORD;
using DWORD_PTR = std::uintptr_t;

constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
constexpr DWORD INTERNET_OPEN_TYPE_DIRECT = 1;
constexpr DWORD INTERNET_OPEN_TYPE_PROXY = 3;

constexpr DWORD INTERNET_SERVICE_FTP = 1;
constexpr DWORD INTERNET_SERVICE_HTTP = 3;

constexpr INTERNET_PORT INTERNET_INVALID_PORT_NUMBER = 0;
constexpr INTERNET_PORT INTERNET_DEFAULT_HTTP_PORT = 80;
constexpr INTERNET_PORT INTERNET_DEFAULT_HTTPS_PORT = 443;

// InternetOpenW: calls that would wait complete later, through the status callback.
constexpr DWORD INTERNET_FLAG_ASYNC = 0x10000000u;

constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000u;
constexpr DWORD INTERNET_FLAG_KEEP_CONNECTION = 0x00400000u;
constexpr DWORD INTERNET_FLAG_PRAGMA_NOCACHE = 0x00000100u;
constexpr DWORD INTERNET_FLAG_SECURE = 0x00800000u;
constexpr DWORD INTERNET_FLAG_NO_AUTO_REDIRECT = 0x00200000u;
constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000u;

constexpr DWORD INTERNET_OPTION_CONNECT_TIMEOUT = 2;
// Milliseconds (default 30000) that a send, query or read may wait with no body byte
// arriving; time between calls does not count, and a send's head must be in within it.
// 0 and 0xFFFFFFFF: no limit.
constexpr DWORD INTERNET_OPTION_RECEIVE_TIMEOUT = 6;
// The request's URL: after the send, the final one (redirects followed).
constexpr DWORD INTERNET_OPTION_URL = 34;
constexpr DWORD INTERNET_OPTION_USERNAME = 28;
constexpr DWORD INTERNET_OPTION_PASSWORD = 29;
constexpr DWORD INTERNET_OPTION_PROXY_USERNAME = 43;
constexpr DWORD INTERNET_OPTION_PROXY_PASSWORD = 44;

enum INTERNET_SCHEME : int {
  INTERNET_SCHEME_PARTIAL = -2,
  INTERNET_SCHEME_UNKNOWN = -1,
  INTERNET_SCHEME_DEFAULT = 0,
  INTERNET_SCHEME_FTP = 1,
  INTERNET_SCHEME_GOPHER = 2,
  INTERNET_SCHEME_HTTP = 3,
  INTERNET_SCHEME_HTTPS = 4,
  INTERNET_SCHEME_FILE = 5,
};

// Split URL. The size field must hold sizeof(URL_COMPONENTSW). A component whose buffer
// is given receives a copy (its length field is the buffer's capacity in characters on
// entry, the copied length on return); a component with a null buffer and a non-zero
// length receives a pointer into the URL.
struct URL_COMPONENTSW {
  DWORD dwStructSize;
  LPWSTR lpszScheme;
  DWORD dwSchemeLength;
  INTERNET_SCHEME nScheme;
  LPWSTR lpszHostName;
  DWORD dwHostNameLength;
  INTERNET_PORT nPort;
  LPWSTR lpszUserName;
  DWORD dwUserNameLength;
  LPWSTR lpszPassword;
  DWORD dwPasswordLength;
  LPWSTR lpszUrlPath;
  DWORD dwUrlPathLength;
  LPWSTR lpszExtraInfo;
  DWORD dwExtraInfoLength;
};

constexpr DWORD HTTP_QUERY_CONTENT_TYPE = 1;
constexpr DWORD HTTP_QUERY_CONTENT_LENGTH = 5;
constexpr DWORD HTTP_QUERY_LAST_MODIFIED = 11;
constexpr DWORD HTTP_QUERY_VERSION = 18;
constexpr DWORD HTTP_QUERY_STATUS_CODE = 19;
constexpr DWORD HTTP_QUERY_STATUS_TEXT = 20;
// Every field of the final response's head, each line ending in CRLF, status line first.
constexpr DWORD HTTP_QUERY_RAW_HEADERS_CRLF = 22;
constexpr DWORD HTTP_QUERY_LOCATION = 33;
constexpr DWORD HTTP_QUERY_ACCEPT_RANGES = 42;
constexpr DWORD HTTP_QUERY_CONTENT_RANGE = 53;
constexpr DWORD HTTP_QUERY_ETAG = 54;
// Not answered on Linux, where libcurl takes the transfer codings off (ERROR_INVALID_PARAMETER).
constexpr DWORD HTTP_QUERY_TRANSFER_ENCODING = 63;
// The field named in the caller's buffer (wide text), whose value replaces the name there.
constexpr DWORD HTTP_QUERY_CUSTOM = 65;
// The value as a DWORD; a value that is not a number that fits 32 bits fails with
// ERROR_HTTP_INVALID_HEADER on Linux (ask for it as text).
constexpr DWORD HTTP_QUERY_FLAG_NUMBER = 0x20000000u;

// The request has gone to the server (reported by some WinINets; not on Linux).
constexpr DWORD INTERNET_STATUS_REQUEST_SENT = 31;
constexpr DWORD INTERNET_STATUS_HANDLE_CLOSING = 70;
constexpr DWORD INTERNET_STATUS_REQUEST_COMPLETE = 100;

// What INTERNET_STATUS_REQUEST_COMPLETE reports: the call's result (TRUE or FALSE, or a
// handle) and, when it failed, its error code.
struct INTERNET_ASYNC_RESULT {
  DWORD_PTR dwResult;
  DWORD dwError;
};

// Status callback: the handle, its context value (given when it was opened), the status,
// and status information (an INTERNET_ASYNC_RESULT for INTERNET_STATUS_REQUEST_COMPLETE,
// the handle value for INTERNET_STATUS_HANDLE_CLOSING).
using INTERNET_STATUS_CALLBACK = void(CALLBACK*)(HINTERNET handle, DWORD_PTR context, DWORD status,
                                                 LPVOID information, DWORD information_length);
#define INTERNET_INVALID_STATUS_CALLBACK (reinterpret_cast<INTERNET_STATUS_CALLBACK>(-1L))

PLATFORM_API HINTERNET InternetOpenW(LPCWSTR agent, DWORD access_type, LPCWSTR proxy, LPCWSTR proxy_bypass,
                                     DWORD flags);
PLATFORM_API BOOL InternetSetOptionW(HINTERNET handle, DWORD option, LPVOID buffer, DWORD length);
// INTERNET_OPTION_URL (a wide string; *length in bytes, ERROR_INSUFFICIENT_BUFFER with the
// size needed), INTERNET_OPTION_CONNECT_TIMEOUT and INTERNET_OPTION_RECEIVE_TIMEOUT (a DWORD).
// On Linux a text answer sets *length to its bytes without the terminator.
PLATFORM_API BOOL InternetQueryOptionW(HINTERNET handle, DWORD option, LPVOID buffer, DWORD* length);
PLATFORM_API BOOL InternetCrackUrlW(LPCWSTR url, DWORD url_length, DWORD flags, URL_COMPONENTSW* components);
PLATFORM_API HINTERNET InternetConnectW(HINTERNET session, LPCWSTR server, INTERNET_PORT port, LPCWSTR user,
                                        LPCWSTR password, DWORD service, DWORD flags, DWORD_PTR context);
PLATFORM_API HINTERNET HttpOpenRequestW(HINTERNET connection, LPCWSTR verb, LPCWSTR object, LPCWSTR version,
                                        LPCWSTR referrer, LPCWSTR* accept_types, DWORD flags,
                                        DWORD_PTR context);
PLATFORM_API BOOL HttpSendRequestW(HINTERNET request, LPCWSTR headers, DWORD headers_length, LPVOID optional,
                                   DWORD optional_length);
PLATFORM_API BOOL HttpQueryInfoW(HINTERNET request, DWORD info_level, LPVOID buffer, DWORD* buffer_length,
                                 DWORD* index);
PLATFORM_API BOOL InternetQueryDataAvailable(HINTERNET request, DWORD* bytes_available, DWORD flags,
                                             DWORD_PTR context);
PLATFORM_API BOOL InternetReadFile(HINTERNET request, LPVOID buffer, DWORD bytes_to_read, DWORD* bytes_read);
PLATFORM_API BOOL InternetCloseHandle(HINTERNET handle);
// Sets the callback of a handle; handles opened from it later start with it. Returns the
// one it replaces, or INTERNET_INVALID_STATUS_CALLBACK for a bad handle.
PLATFORM_API INTERNET_STATUS_CALLBACK InternetSetStatusCallbackW(HINTERNET handle,
                                                                 INTERNET_STATUS_CALLBACK callback);

// An extra trusted certificate file (PEM) for https on Linux, for tests.
#define PLATFORM_CA_FILE_ENV "INETSOURCE_CA_FILE"

#endif  // Linux

// An answer head larger than the HTTP client takes. WinINet has no code of its own for it;
// the system's HTTP clients share one range of codes, and this one is WinHTTP's.
#ifndef ERROR_WINHTTP_HEADER_SIZE_OVERFLOW
constexpr DWORD ERROR_WINHTTP_HEADER_SIZE_OVERFLOW = 12182;
#endif
