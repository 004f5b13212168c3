#include "source/url_target.h"

#include "source/url_parts.h"
#include "source/wide_text.h"

namespace {

// Where the scheme's "://" starts, or npos-like -1 when the text has no scheme.
long SchemeEnd(const WCHAR* url) {
  for (long i = 0; url[i] != 0; ++i) {
    if (url[i] == ':') return url[i + 1] == '/' && url[i + 2] == '/' ? i : -1;
    bool letter = (url[i] >= 'a' && url[i] <= 'z') || (url[i] >= 'A' && url[i] <= 'Z');
    bool other = (url[i] >= '0' && url[i] <= '9') || url[i] == '+' || url[i] == '-' || url[i] == '.';
    if (!letter && !(i > 0 && other)) return -1;
  }
  return -1;
}

}  // namespace

bool UrlTarget::Split(const WCHAR* url, DWORD* error) {
  host[0] = object[0] = user[0] = password[0] = 0;
  // Checked and normalised here rather than left to the platform's splitter, which may
  // send a control character raw, wrap a port past 65535 or climb above the root.
  WCHAR normal[kMaxUrlChars + 1];
  if (lstrlenW(url) > kMaxUrlChars || HasControlCharacters(url) || !HasValidPort(url)) {
    *error = ERROR_INTERNET_INVALID_URL;
    return false;
  }
  lstrcpynW(normal, url, kMaxUrlChars + 1);
  RemoveDotSegments(normal);
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof(parts);
  WCHAR path[kMaxUrlChars + 1];
  WCHAR extra[kMaxUrlChars + 1];
  path[0] = extra[0] = 0;
  parts.lpszHostName = host;
  parts.dwHostNameLength = sizeof(host) / sizeof(host[0]);
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = kMaxUrlChars + 1;
  parts.lpszExtraInfo = extra;
  parts.dwExtraInfoLength = kMaxUrlChars + 1;
  parts.lpszUserName = user;
  parts.dwUserNameLength = sizeof(user) / sizeof(user[0]);
  parts.lpszPassword = password;
  parts.dwPasswordLength = sizeof(password) / sizeof(password[0]);
  if (!InternetCrackUrlW(normal, static_cast<DWORD>(lstrlenW(normal) + 1), 0, &parts)) {
    *error = GetLastError() == ERROR_INTERNET_UNRECOGNIZED_SCHEME ? ERROR_INTERNET_UNRECOGNIZED_SCHEME
                                                                  : ERROR_INTERNET_INVALID_URL;
    return false;
  }
  // Anything else would be fetched over plain HTTP from whatever answers.
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
    *error = ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    return false;
  }
  // The credentials are used as they read once decoded ("p%40ss" is "p@ss").
  if (host[0] == 0 || !DecodeUserInfo(user) || !DecodeUserInfo(password)) {
    *error = ERROR_INTERNET_INVALID_URL;
    return false;
  }
  port = parts.nPort;
  secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  WideText target(object, kMaxUrlChars + 1);
  target.Append(path[0] != 0 ? path : WSTR("/"));
  std::size_t query = 0;
  while (extra[query] != 0 && extra[query] != '#') ++query;
  target.Append(extra, query);
  return true;
}

bool UrlTarget::SameServer(const UrlTarget& other) const {
  return SameTextIgnoringCase(host, other.host) && port == other.port && secure == other.secure;
}

namespace {

// The reference put together with the base, before its dot segments go.
bool Merge(const WCHAR* base, const WCHAR* location, WCHAR* resolved, std::size_t capacity) {
  WideText out(resolved, capacity);
  while (*location == ' ') ++location;
  long scheme_end = SchemeEnd(location);
  if (scheme_end >= 0) return out.Append(location).Complete();
  long base_scheme = SchemeEnd(base);
  if (base_scheme < 0) return false;
  if (location[0] == '/' && location[1] == '/') {
    return out.Append(base, static_cast<std::size_t>(base_scheme) + 1).Append(location).Complete();
  }
  // The base's authority ends at the first '/', '?' or '#' after "scheme://".
  std::size_t authority_end = static_cast<std::size_t>(base_scheme) + 3;
  while (base[authority_end] != 0 && base[authority_end] != '/' && base[authority_end] != '?' &&
         base[authority_end] != '#') {
    ++authority_end;
  }
  std::size_t path_end = authority_end;
  while (base[path_end] != 0 && base[path_end] != '?' && base[path_end] != '#') ++path_end;
  if (location[0] == '/') return out.Append(base, authority_end).Append(location).Complete();
  if (location[0] == '?') return out.Append(base, path_end).Append(location).Complete();
  // Relative to the base's directory: up to its last '/'.
  std::size_t directory_end = path_end;
  while (directory_end > authority_end && base[directory_end - 1] != '/') --directory_end;
  out.Append(base, directory_end);
  if (directory_end == authority_end) out.Append(WSTR("/"));
  return out.Append(location).Complete();
}

}  // namespace

bool ResolveLocation(const WCHAR* base, const WCHAR* location, WCHAR* resolved, std::size_t capacity) {
  if (!Merge(base, location, resolved, capacity)) return false;
  RemoveDotSegments(resolved);
  return true;
}
