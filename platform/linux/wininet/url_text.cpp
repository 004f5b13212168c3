/*
 * Screens and encodes caller text before it becomes part of a URL or a header. The scanners stop
 * at a terminator or at the given length, whichever comes first, while the builders convert to
 * UTF-8 and then judge single bytes.
 */
#include "wininet/url_text.h"

#include <cstdio>

#include "wininet/wide_text.h"

namespace wininet {

bool HasControlCharacters(LPCWSTR text, std::size_t length) {
  for (std::size_t i = 0; i < length && text[i] != 0; ++i) {
    if (text[i] < 0x20 || text[i] == 0x7F) return true;
  }
  return false;
}

bool HasLineBreak(LPCWSTR text, std::size_t length) {
  for (std::size_t i = 0; text != nullptr && i < length && text[i] != 0; ++i) {
    if (text[i] == '\r' || text[i] == '\n') return true;
  }
  return false;
}

bool RequestTarget(LPCWSTR object, std::string* target) {
  if (object != nullptr && HasControlCharacters(object, std::string::npos)) return false;
  std::string text = ToUtf8(object);
  target->clear();
  if (text.empty() || text[0] != '/') *target = "/";
  for (unsigned char c : text) {
    // U+00E9 is the bytes C3 A9 here and leaves as %C3%A9. A percent sign passes unchanged, so
    // escapes already in the name are not doubled.
    if (c <= 0x20 || c >= 0x7F) {
      char escaped[4];
      std::snprintf(escaped, sizeof(escaped), "%%%02X", c);
      *target += escaped;
    } else {
      *target += static_cast<char>(c);
    }
  }
  return true;
}

bool UrlHost(LPCWSTR server, std::string* host) {
  std::string text = ToUtf8(server);
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7F || c == '/' || c == '?' || c == '#' || c == '@' || c == '\\') return false;
  }
  if (text.find(':') != std::string::npos && text[0] != '[') text = "[" + text + "]";
  *host = text;
  return true;
}

}  // namespace wininet
