/*
 * Takes URLs apart by searching for their delimiters, to show them, to load them and to name
 * files. PathStart divides the host from what follows: UrlForLoad copies the part before it
 * untouched, and FileNameFromUrl accepts only a slash at or after it.
 */
#include "url_text.h"

#include "text.h"

namespace {

// Where the path begins: after "scheme://authority", or 0 when there is no scheme.
size_t PathStart(const std::string& url) {
  size_t scheme = url.find("://");
  if (scheme == std::string::npos) return 0;
  size_t end = url.find_first_of("/?#", scheme + 3);
  return end == std::string::npos ? url.size() : end;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string UrlForDisplay(const std::string& url) {
  size_t scheme = url.find("://");
  size_t authority = scheme == std::string::npos ? 0 : scheme + 3;
  size_t end = url.find_first_of("/?#", authority);
  if (end == std::string::npos) end = url.size();
  size_t at = url.rfind('@', end);
  if (at == std::string::npos || at < authority) return url;
  size_t colon = url.find(':', authority);
  if (colon == std::string::npos || colon > at) return url;
  return url.substr(0, colon + 1) + "***" + url.substr(at);
}

std::string UrlForLoad(const std::string& url) {
  static const char kHex[] = "0123456789ABCDEF";
  const size_t path = PathStart(url);
  std::string out = url.substr(0, path);
  for (size_t i = path; i < url.size(); ++i) {
    auto byte = static_cast<unsigned char>(url[i]);
    // '%' passes as it is, so existing escapes are not encoded twice; a space becomes "%20".
    if (byte > 0x20 && byte < 0x7F) {
      out.push_back(url[i]);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    }
  }
  return out;
}

bool FileNameFromUrl(const std::string& url, std::string* name, std::string* why) {
  name->clear();
  const size_t path = PathStart(url);
  size_t end = url.find_first_of("?#", path);
  if (end == std::string::npos) end = url.size();
  size_t slash = url.rfind('/', end == 0 ? 0 : end - 1);
  std::string decoded;
  for (size_t i = slash == std::string::npos ? end : slash + 1; i < end; ++i) {
    // Both digits must lie within the path; a cut or malformed escape such as "%4" at the end
    // stays literal.
    int high = i + 2 < end ? HexValue(url[i + 1]) : -1;
    int low = i + 2 < end ? HexValue(url[i + 2]) : -1;
    if (url[i] == '%' && high >= 0 && low >= 0) {
      decoded.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      decoded.push_back(url[i]);
    }
  }
  if (slash == std::string::npos || slash < path || decoded.empty()) {
    *why = "the URL's path ends in no file name";
    return false;
  }
  // A name the terminal would show otherwise than it is would also show so in every
  // later listing of the directory.
  const std::string shown = PrintableText(decoded);
  if (shown != decoded) {
    *why = "the URL's file name '" + shown + "' holds a control character or bytes that are not UTF-8";
    return false;
  }
  // Checked after decoding, since "..%2Fx" shows its separator only then.
  if (decoded == "." || decoded == ".." || decoded.find_first_of("/\\:") != std::string::npos) {
    *why = "the URL's file name '" + decoded + "' is not the name of a file in this directory";
    return false;
  }
  *name = decoded;
  return true;
}
