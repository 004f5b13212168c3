/*
 * Converts names between UTF-16 and the stored UTF-8 form, folds their case and cuts subkey paths
 * into components. ToStored and FromStored must stay exact inverses, lone surrogates included, and
 * Fold works on UTF-16 before the result is stored. The functions share no state.
 */
#include "registry/text.h"

namespace platform::registry {

namespace {

bool IsHigh(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The ranges give one to four bytes; 0x20AC, for example, becomes E2 82 AC. Surrogate values are
// not rejected, which ToStored relies on.
void PutUtf8(std::string* out, char32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Folded names are stored in the database, so changing this mapping would leave existing rows
// unfindable under their new folded form. Surrogates pass unchanged, so characters beyond 0xFFFF
// keep their case.
char16_t Upper(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  if (c < 0x80) return c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);  // Latin-1
  // The capital of this letter lies outside Latin-1, so the fixed offset does not apply.
  if (c == 0xFF) return 0x178;
  // 0x3C2, the final sigma, is left alone because 0x3A2 is unassigned.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 0x20);  // Greek
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);                // Cyrillic
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
  return c;
}

}  // namespace

std::string ToStored(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // D83D DE00 combines to 0x10000 + 0xF400 + 0x200 = 0x1F600. A lone D800 falls through and is
    // written as ED A0 80.
    if (IsHigh(c) && i + 1 < text.size() && IsLow(text[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    PutUtf8(&out, c);
  }
  return out;
}

std::u16string FromStored(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    int extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
    // The mask strips the length bits of the lead byte: E2 has two followers, and E2 & 0x0F leaves
    // 2. Continuation bytes are not validated; the loop merely stops at the end of the text.
    char32_t c = extra == 0 ? byte : byte & (0x3F >> extra);
    ++i;
    for (int k = 0; k < extra && i < text.size(); ++k, ++i) {
      c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::u16string Fold(const std::u16string& text) {
  std::u16string out(text);
  for (char16_t& c : out) c = Upper(c);
  return out;
}

std::u16string FromWide(LPCWSTR text) { return text == nullptr ? std::u16string() : std::u16string(text); }

// A null or empty path succeeds with no components, meaning the starting key itself. On failure,
// components may already hold the leading parts.
bool SplitPath(LPCWSTR path, std::vector<std::u16string>* components) {
  components->clear();
  if (path == nullptr || *path == 0) return true;
  if (*path == u'\\') return false;
  std::u16string part;
  // The terminator is handled inside the loop so that the last component is pushed too.
  for (LPCWSTR p = path;; ++p) {
    if (*p == u'\\' || *p == 0) {
      if (part.empty()) {
        if (*p == 0) break;  // after a trailing backslash
        return false;        // "a\\b"
      }
      components->push_back(part);
      part.clear();
      if (*p == 0) break;
    } else {
      part.push_back(*p);
    }
  }
  return true;
}

}  // namespace platform::registry
