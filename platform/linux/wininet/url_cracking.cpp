// InternetCrackUrlW: splits scheme://[user[:password]@]host[:port][/path][?query][#fragment].
#include <cstddef>
#include <cstring>

#include "platform/wininet.h"
#include "wininet/url_text.h"

namespace {

// One component of the URL as positions in it; begin == nullptr when it is absent.
struct Piece {
  LPCWSTR begin = nullptr;  // first character, in the caller's URL
  std::size_t length = 0;   // characters
};

struct KnownScheme {
  const char* name;        // lower-case scheme name
  INTERNET_SCHEME scheme;  // its number
  INTERNET_PORT port;      // its default port
};

constexpr KnownScheme kSchemes[] = {
    {"http", INTERNET_SCHEME_HTTP, INTERNET_DEFAULT_HTTP_PORT},
    {"https", INTERNET_SCHEME_HTTPS, INTERNET_DEFAULT_HTTPS_PORT},
    {"ftp", INTERNET_SCHEME_FTP, 21},
    {"gopher", INTERNET_SCHEME_GOPHER, 70},
    {"file", INTERNET_SCHEME_FILE, INTERNET_INVALID_PORT_NUMBER},
};

const KnownScheme* FindScheme(const Piece& scheme) {
  for (const KnownScheme& known : kSchemes) {
    if (std::strlen(known.name) != scheme.length) continue;
    bool same = true;
    for (std::size_t i = 0; i < scheme.length && same; ++i) {
      WCHAR c = scheme.begin[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<WCHAR>(c - 'A' + 'a');
      same = c == static_cast<WCHAR>(known.name[i]);
    }
    if (same) return &known;
  }
  return nullptr;
}

bool IsSchemeCharacter(WCHAR c, bool first) {
  bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Hands one component to the caller as WinINet does: copied into a given buffer (its
// length field is the capacity; on return the characters copied, or on a buffer too
// small the capacity needed, terminator included), or as a pointer into the URL when
// the buffer is null and the length field non-zero. Untouched when both are zero.
bool Deliver(const Piece& piece, LPWSTR* buffer, DWORD* length) {
  if (*buffer != nullptr) {
    if (*length <= piece.length) {
      *length = static_cast<DWORD>(piece.length + 1);
      return false;
    }
    if (piece.length > 0) std::memcpy(*buffer, piece.begin, piece.length * sizeof(WCHAR));
    (*buffer)[piece.length] = 0;
    *length = static_cast<DWORD>(piece.length);
  } else if (*length != 0) {
    *buffer = const_cast<LPWSTR>(piece.begin);
    *length = static_cast<DWORD>(piece.length);
  }
  return true;
}

bool Fail(DWORD error) {
  SetLastError(error);
  return false;
}

}  // namespace

BOOL InternetCrackUrlW(LPCWSTR url, DWORD url_length, DWORD flags, URL_COMPONENTSW* components) {
  if (url == nullptr || components == nullptr || components->dwStructSize != sizeof(URL_COMPONENTSW) ||
      flags != 0) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  // The length may count a terminator; the URL ends at the first one either way.
  std::size_t length = 0;
  while ((url_length == 0 || length < url_length) && url[length] != 0) ++length;
  if (wininet::HasControlCharacters(url, length)) return Fail(ERROR_INTERNET_INVALID_URL);
  const LPCWSTR end = url + length;

  Piece scheme{url, 0};
  while (url + scheme.length < end && IsSchemeCharacter(url[scheme.length], scheme.length == 0))
    ++scheme.length;
  LPCWSTR at = url + scheme.length;
  if (scheme.length == 0 || at == end || *at != ':') return Fail(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
  ++at;
  if (end - at < 2 || at[0] != '/' || at[1] != '/') return Fail(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
  at += 2;
  const KnownScheme* known = FindScheme(scheme);

  // The authority runs to the first "/", "?" or "#".
  LPCWSTR authority_end = at;
  while (authority_end < end && *authority_end != '/' && *authority_end != '?' && *authority_end != '#') {
    ++authority_end;
  }
  Piece user, password, host, port;
  LPCWSTR host_begin = at;
  for (LPCWSTR p = authority_end; p > at; --p) {
    if (p[-1] == '@') {  // the last "@": a password may hold one
      host_begin = p;
      user.begin = at;
      LPCWSTR colon = at;
      while (colon < p - 1 && *colon != ':') ++colon;
      user.length = static_cast<std::size_t>(colon - at);
      if (colon < p - 1) {
        password.begin = colon + 1;
        password.length = static_cast<std::size_t>(p - 1 - password.begin);
      }
      break;
    }
  }
  LPCWSTR host_end = authority_end;
  if (host_begin < authority_end && *host_begin == '[') {  // IPv6 address, kept with its brackets
    LPCWSTR close = host_begin;
    while (close < authority_end && *close != ']') ++close;
    if (close == authority_end) return Fail(ERROR_INTERNET_INVALID_URL);
    host_end = close + 1;
    if (host_end != authority_end && *host_end != ':') return Fail(ERROR_INTERNET_INVALID_URL);
  } else {
    for (LPCWSTR p = host_begin; p < authority_end; ++p) {
      if (*p == ':') {
        host_end = p;
        break;
      }
    }
  }
  host = {host_begin, static_cast<std::size_t>(host_end - host_begin)};
  if (host_end < authority_end) port = {host_end + 1, static_cast<std::size_t>(authority_end - host_end - 1)};
  for (std::size_t i = 0; i < host.length; ++i) {
    if (host.begin[i] == ' ' || host.begin[i] == '\\') return Fail(ERROR_INTERNET_INVALID_URL);
  }
  bool needs_host = known == nullptr || known->scheme != INTERNET_SCHEME_FILE;
  if (needs_host && host.length == 0) return Fail(ERROR_INTERNET_INVALID_URL);

  INTERNET_PORT port_number = known != nullptr ? known->port : INTERNET_INVALID_PORT_NUMBER;
  if (port.length > 0) {
    DWORD value = 0;
    for (std::size_t i = 0; i < port.length; ++i) {
      WCHAR c = port.begin[i];
      if (c < '0' || c > '9' || i >= 5) return Fail(ERROR_INTERNET_INVALID_URL);
      value = value * 10 + static_cast<DWORD>(c - '0');
    }
    if (value == 0 || value > 65535) return Fail(ERROR_INTERNET_INVALID_URL);
    port_number = static_cast<INTERNET_PORT>(value);
  }

  // The path holds the query and fragment unless the caller asks for them separately.
  Piece path{authority_end, static_cast<std::size_t>(end - authority_end)};
  Piece extra;
  if (components->lpszExtraInfo != nullptr || components->dwExtraInfoLength != 0) {
    LPCWSTR extra_begin = authority_end;
    while (extra_begin < end && *extra_begin != '?' && *extra_begin != '#') ++extra_begin;
    path.length = static_cast<std::size_t>(extra_begin - authority_end);
    extra = {extra_begin, static_cast<std::size_t>(end - extra_begin)};
  }
  if (path.length == 0) path.begin = authority_end;
  if (extra.length == 0) extra.begin = end;

  // All components are checked before the error is reported, so that every too-small
  // buffer learns the size it needs.
  bool fits = true;
  fits &= Deliver(scheme, &components->lpszScheme, &components->dwSchemeLength);
  fits &= Deliver(host, &components->lpszHostName, &components->dwHostNameLength);
  fits &= Deliver(user, &components->lpszUserName, &components->dwUserNameLength);
  fits &= Deliver(password, &components->lpszPassword, &components->dwPasswordLength);
  fits &= Deliver(path, &components->lpszUrlPath, &components->dwUrlPathLength);
  if (components->lpszExtraInfo != nullptr || components->dwExtraInfoLength != 0) {
    fits &= Deliver(extra, &components->lpszExtraInfo, &components->dwExtraInfoLength);
  }
  components->nScheme = known != nullptr ? known->scheme : INTERNET_SCHEME_UNKNOWN;
  components->nPort = port_number;
  if (!fits) return Fail(ERROR_INSUFFICIENT_BUFFER);
  return TRUE;
}
