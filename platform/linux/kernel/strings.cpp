// UTF-16 string helpers and conversions (the ANSI code page is UTF-8 on Linux).
#include <cstdarg>
#include <cstdint>
#include <string>

#include "platform/kernel.h"

// Measures, copies, formats, parses and converts zero-terminated UTF-16 text. The formatter and
// both converters build their whole result in a local string before touching the target, which is
// how the converters can report a size or refuse a short buffer without writing to it.
// WideCharToMultiByte relies on the length function here for sources of unknown length. Null text
// counts as length 0.
int lstrlenW(LPCWSTR text) {
  if (text == nullptr) return 0;
  int n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// Copies at most max_chars - 1 units and then terminates, so a limit of 4 turns "abcdef" into
// "abc". A null source gives an empty string, and a limit of 0 or less leaves the target
// untouched.
LPWSTR lstrcpynW(LPWSTR target, LPCWSTR source, int max_chars) {
  if (target == nullptr || max_chars <= 0) return target;
  int i = 0;
  if (source != nullptr) {
    for (; i < max_chars - 1 && source[i] != 0; ++i) target[i] = source[i];
  }
  target[i] = 0;
  return target;
}

namespace {

void AppendNumber(std::u16string& out, unsigned long long value, unsigned base, bool upper) {
  // Enough for any 64-bit value in the bases used here: at most 20 digits in base 10 and 16 in
  // base 16.
  char16_t digits[32];
  int n = 0;
  // The body runs once even for 0, which gives "0". Digits come out lowest first, hence the
  // reversed copy afterwards.
  do {
    unsigned d = static_cast<unsigned>(value % base);
    digits[n++] = static_cast<char16_t>(d < 10 ? u'0' + d : (upper ? u'A' : u'a') + d - 10);
    value /= base;
  } while (value != 0);
  while (n > 0) out.push_back(digits[--n]);
}

}  // namespace

// No target size is passed: the caller must provide room for the whole result and its terminator.
// The returned count leaves the terminator out.
int wsprintfW(LPWSTR target, LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string out;
  for (const WCHAR* p = format; *p != 0; ++p) {
    if (*p != u'%') {
      out.push_back(*p);
      continue;
    }
    ++p;
    if (*p == u'l' && (p[1] == u's' || p[1] == u'S')) ++p;
    switch (*p) {
      case u'd':
      case u'i': {
        int v = va_arg(args, int);
        if (v < 0) {
          out.push_back(u'-');
          // Widened before negation, because the lowest int has no positive counterpart in 32
          // bits.
          AppendNumber(out, static_cast<unsigned long long>(-static_cast<long long>(v)), 10, false);
        } else {
          AppendNumber(out, static_cast<unsigned long long>(v), 10, false);
        }
        break;
      }
      case u'u':
        AppendNumber(out, va_arg(args, unsigned), 10, false);
        break;
      case u'x':
        AppendNumber(out, va_arg(args, unsigned), 16, false);
        break;
      case u'X':
        AppendNumber(out, va_arg(args, unsigned), 16, true);
        break;
      case u's':
      case u'S': {
        const WCHAR* s = va_arg(args, const WCHAR*);
        if (s != nullptr) out.append(s);
        break;
      }
      case u'%':
        out.push_back(u'%');
        break;
      case 0:
        // A lone % at the end is dropped; stepping back lets the loop's increment land on the
        // terminator again instead of beyond it.
        --p;
        break;
      default:
        out.push_back(u'%');
        out.push_back(*p);
        break;
    }
  }
  va_end(args);
  for (size_t i = 0; i < out.size(); ++i) target[i] = out[i];
  target[out.size()] = 0;
  return static_cast<int>(out.size());
}

int _wtoi(LPCWSTR text) {
  if (text == nullptr) return 0;
  while (*text == u' ' || (*text >= u'\t' && *text <= u'\r')) ++text;
  bool negative = false;
  if (*text == u'+' || *text == u'-') negative = *text++ == u'-';
  long long value = 0;
  for (; *text >= u'0' && *text <= u'9'; ++text) {
    value = value * 10 + (*text - u'0');
    // Clamped at each digit so that a long number cannot overflow. The limit is one above the
    // largest int because "-2147483648" needs it; a positive value is lowered to 2147483647 below.
    if (value > 0x80000000LL) value = 0x80000000LL;
  }
  if (negative) value = -value;
  if (value > 0x7FFFFFFFLL) value = 0x7FFFFFFFLL;
  return static_cast<int>(value);
}

int MultiByteToWideChar(UINT, DWORD, LPCSTR source, int source_bytes, LPWSTR target, int target_chars) {
  if (source == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A negative length takes in the terminator, so it is converted and counted too; with an
  // explicit length none is added.
  std::string in = source_bytes < 0 ? std::string(source, std::char_traits<char>::length(source) + 1)
                                    : std::string(source, static_cast<size_t>(source_bytes));
  std::u16string out;
  for (size_t i = 0; i < in.size();) {
    auto c = static_cast<unsigned char>(in[i]);
    uint32_t cp;
    int extra;
    if (c < 0x80) {
      cp = c;
      extra = 0;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      extra = 3;
    } else {
      cp = 0xFFFD;
      extra = 0;
    }
    ++i;
    for (int k = 0; k < extra; ++k, ++i) {
      if (i >= in.size() || (static_cast<unsigned char>(in[i]) & 0xC0) != 0x80) {
        // The byte that broke the sequence is not consumed but decoded afresh: E2 41 gives U+FFFD
        // and then "A".
        cp = 0xFFFD;
        break;
      }
      cp = (cp << 6) | (static_cast<unsigned char>(in[i]) & 0x3F);
    }
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      cp -= 0x10000;
      // U+1F600 less 0x10000 is 0xF600, which splits into D83D and DE00.
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp > 0x10FFFF ? 0xFFFD : cp));
    }
  }
  // A size of 0 asks only for the number of units needed, so callers can measure, allocate and
  // call again.
  if (target_chars == 0) return static_cast<int>(out.size());
  if (static_cast<int>(out.size()) > target_chars) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  for (size_t i = 0; i < out.size(); ++i) target[i] = out[i];
  return static_cast<int>(out.size());
}

int WideCharToMultiByte(UINT, DWORD, LPCWSTR source, int source_chars, LPSTR target, int target_bytes, LPCSTR,
                        BOOL* used_default) {
  if (source == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Stays FALSE even when a lone surrogate is replaced by U+FFFD below.
  if (used_default != nullptr) *used_default = FALSE;
  size_t n = source_chars < 0 ? static_cast<size_t>(lstrlenW(source)) + 1 : static_cast<size_t>(source_chars);
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    uint32_t cp = source[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && source[i + 1] >= 0xDC00 && source[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600. The
      // extra increment skips the second half.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (source[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  if (target_bytes == 0) return static_cast<int>(out.size());
  // A short buffer gets nothing at all, not a cut-off text, and the result is 0.
  if (static_cast<int>(out.size()) > target_bytes) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  for (size_t i = 0; i < out.size(); ++i) target[i] = out[i];
  return static_cast<int>(out.size());
}
