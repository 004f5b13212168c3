#include "source/url_parts.h"

namespace {

// The authority of "scheme://authority/...": [*begin, *end). False when the text does not
// start with a scheme and "://".
bool FindAuthority(const WCHAR* url, const WCHAR** begin, const WCHAR** end) {
  const WCHAR* p = url;
  for (; *p != 0 && *p != ':'; ++p) {
    bool letter = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z');
    bool other = (*p >= '0' && *p <= '9') || *p == '+' || *p == '-' || *p == '.';
    if (!letter && !(p > url && other)) return false;
  }
  if (p == url || p[0] != ':' || p[1] != '/' || p[2] != '/') return false;
  *begin = p + 3;
  for (p += 3; *p != 0 && *p != '/' && *p != '?' && *p != '#';) ++p;
  *end = p;
  return true;
}

int HexValue(WCHAR c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool HasControlCharacters(const WCHAR* text) {
  for (; *text != 0; ++text) {
    if (*text < 0x20 || *text == 0x7F) return true;
  }
  return false;
}

bool HasValidPort(const WCHAR* url) {
  const WCHAR* begin = nullptr;
  const WCHAR* end = nullptr;
  if (!FindAuthority(url, &begin, &end)) return true;
  // The host starts after the last '@' (a password may hold one); an IPv6 address is
  // bracketed and holds colons of its own.
  const WCHAR* host = begin;
  for (const WCHAR* p = begin; p < end; ++p) {
    if (*p == '@') host = p + 1;
  }
  const WCHAR* colon = host;
  if (*host == '[') {
    while (colon < end && *colon != ']') ++colon;
    if (colon < end) ++colon;
  }
  while (colon < end && *colon != ':') ++colon;
  if (colon == end || colon + 1 == end) return true;  // no port, or an empty one: the default
  DWORD value = 0;
  for (const WCHAR* p = colon + 1; p < end; ++p) {
    if (*p < '0' || *p > '9' || p - colon > 5) return false;
    value = value * 10 + static_cast<DWORD>(*p - '0');
  }
  return value >= 1 && value <= 65535;
}

void RemoveDotSegments(WCHAR* url) {
  const WCHAR* authority = nullptr;
  const WCHAR* authority_end = nullptr;
  if (!FindAuthority(url, &authority, &authority_end)) return;
  WCHAR* const path = url + (authority_end - url);
  WCHAR* path_end = path;
  while (*path_end != 0 && *path_end != '?' && *path_end != '#') ++path_end;
  // The output is written over the input it never overtakes; where a segment is replaced
  // by "/", that '/' is written at the input's new start, which lies ahead of the output.
  WCHAR* in = path;
  WCHAR* out = path;
  auto at_end = [&](const WCHAR* p) { return p == path_end; };
  while (in < path_end) {
    if (in[0] == '.' && (at_end(in + 1) || in[1] == '/')) {
      in += at_end(in + 1) ? 1 : 2;  // "./" or a final "."
    } else if (in[0] == '.' && in + 1 < path_end && in[1] == '.' && (at_end(in + 2) || in[2] == '/')) {
      in += at_end(in + 2) ? 2 : 3;  // "../" or a final ".."
    } else if (in[0] == '/' && in + 1 < path_end && in[1] == '.' && (at_end(in + 2) || in[2] == '/')) {
      // "/./" or a final "/.": the input goes on at "/".
      if (at_end(in + 2)) in[1] = '/';
      in += 1 + (at_end(in + 2) ? 0 : 1);
    } else if (in[0] == '/' && in + 2 < path_end && in[1] == '.' && in[2] == '.' &&
               (at_end(in + 3) || in[3] == '/')) {
      // "/../" or a final "/..": the input goes on at "/", and the output loses its last
      // segment with the '/' before it.
      if (at_end(in + 3)) {
        in[2] = '/';
        in += 2;
      } else {
        in += 3;
      }
      while (out > path && out[-1] != '/') --out;
      if (out > path) --out;
    } else {
      // The first segment, with the '/' before it, moves to the output.
      do {
        *out++ = *in++;
      } while (in < path_end && *in != '/');
    }
  }
  if (out == in) return;
  while (*in != 0) *out++ = *in++;
  *out = 0;
}

bool DecodeUserInfo(WCHAR* text) {
  WCHAR* out = text;
  const WCHAR* in = text;
  while (*in != 0) {
    if (in[0] != '%' || HexValue(in[1]) < 0 || HexValue(in[2]) < 0) {
      *out++ = *in++;
      continue;
    }
    // One character from the bytes of a run of "%XX": its lead byte says how many follow.
    DWORD lead = static_cast<DWORD>(HexValue(in[1]) * 16 + HexValue(in[2]));
    in += 3;
    int more = lead < 0x80             ? 0
               : (lead & 0xE0) == 0xC0 ? 1
               : (lead & 0xF0) == 0xE0 ? 2
               : (lead & 0xF8) == 0xF0 ? 3
                                       : -1;
    if (more < 0) return false;
    DWORD code = more == 0 ? lead : lead & (0x3F >> more);
    for (int i = 0; i < more; ++i) {
      if (in[0] != '%' || HexValue(in[1]) < 0 || HexValue(in[2]) < 0) return false;
      DWORD next = static_cast<DWORD>(HexValue(in[1]) * 16 + HexValue(in[2]));
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
      in += 3;
    }
    // Overlong forms, surrogates and values past Unicode are not UTF-8.
    static const DWORD kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (code == 0 || code < kLeast[more] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
      return false;
    if (code >= 0x10000) {
      code -= 0x10000;
      *out++ = static_cast<WCHAR>(0xD800 + (code >> 10));
      *out++ = static_cast<WCHAR>(0xDC00 + (code & 0x3FF));
    } else {
      *out++ = static_cast<WCHAR>(code);
    }
  }
  *out = 0;
  return true;
}
