// UrlTarget: where a request for a URL goes — server, port, TLS and the request target —
// and the resolution of a redirect's Location against the URL it came from.
#pragma once

#include <cstddef>

#include "platform/platform.h"

struct UrlTarget {
  static constexpr int kMaxUrlChars = 2083;  // the longest URL kept, in characters

  WCHAR host[1024];                // server name
  INTERNET_PORT port;              // its port (the scheme's default when the URL names none)
  bool secure;                     // https
  WCHAR object[kMaxUrlChars + 1];  // path and query, never the fragment: it belongs to the client
  WCHAR user[256];                 // the URL's own user name, percent-decoded, or empty
  WCHAR password[256];             // the URL's own password, percent-decoded, or empty (wiped by the caller)

  // Splits an http or https URL, its path without dot segments; false (with the WinINet
  // error in *error) for anything else: not a URL, no host, another scheme, a control
  // character, a port outside 1..65535, credentials that do not decode.
  bool Split(const WCHAR* url, DWORD* error);
  // Whether the other target's server is this one (credentials may go to it).
  bool SameServer(const UrlTarget& other) const;
};

// The URL a redirect's Location names, taken relative to `base`: absolute, scheme-relative
// ("//host/..."), absolute-path ("/..."), query ("?...") or relative to base's path; its
// dot segments removed. False when the result does not fit `capacity` characters.
bool ResolveLocation(const WCHAR* base, const WCHAR* location, WCHAR* resolved, std::size_t capacity);
