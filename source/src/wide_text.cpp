/*
 * Builds text in a caller's fixed buffer, and compares and parses wide strings with ASCII-only
 * case folding. Every Append ends up in the counted overload, which keeps the terminator in place
 * and clears complete_ when text is cut. Nothing here sets complete_ again, so one check after a
 * chain of appends is enough.
 */
#include "source/wide_text.h"

WideText::WideText(WCHAR* buffer, std::size_t capacity)
    : buffer_(buffer), capacity_(capacity), length_(0), complete_(true) {
  buffer_[0] = 0;
}

WideText& WideText::Append(const WCHAR* text, std::size_t chars) {
  for (std::size_t i = 0; i < chars && text[i] != 0; ++i) {
    // One slot is kept for the terminator: capacity 4 holds three characters.
    if (length_ + 1 >= capacity_) {
      complete_ = false;
      break;
    }
    buffer_[length_++] = text[i];
  }
  buffer_[length_] = 0;
  return *this;
}

WideText& WideText::Append(const WCHAR* text) {
  return Append(text, static_cast<std::size_t>(lstrlenW(text)));
}

WideText& WideText::Append(const char* ascii) {
  for (; *ascii != 0; ++ascii) {
    WCHAR c = static_cast<WCHAR>(static_cast<unsigned char>(*ascii));
    Append(&c, 1);
  }
  return *this;
}

WideText& WideText::Append(ULONGLONG number) {
  WCHAR digits[21];
  int count = 0;
  // Digits come out lowest first, so 120 is stored as 0, 2, 1 and appended backwards; do-while
  // gives zero its "0".
  do {
    digits[count++] = static_cast<WCHAR>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  while (count > 0) Append(&digits[--count], 1);
  return *this;
}

namespace {

WCHAR AsciiLower(WCHAR c) { return c >= 'A' && c <= 'Z' ? static_cast<WCHAR>(c - 'A' + 'a') : c; }

}  // namespace

bool SameText(const WCHAR* a, const WCHAR* b) {
  for (; *a != 0 && *a == *b; ++a, ++b) {
  }
  return *a == *b;
}

bool SameTextIgnoringCase(const WCHAR* a, const WCHAR* b) {
  for (; *a != 0 && *b != 0; ++a, ++b) {
    if (AsciiLower(*a) != AsciiLower(*b)) return false;
  }
  return *a == *b;
}

bool StartsWithIgnoringCase(const WCHAR* text, const WCHAR* prefix) {
  for (; *prefix != 0; ++text, ++prefix) {
    if (*text == 0 || AsciiLower(*text) != AsciiLower(*prefix)) return false;
  }
  return true;
}

bool ParseNumber(const WCHAR* text, ULONGLONG* number, const WCHAR** end) {
  while (*text == ' ' || *text == '\t') ++text;
  if (*text < '0' || *text > '9') return false;
  ULONGLONG value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    ULONGLONG digit = static_cast<ULONGLONG>(*text - '0');
    // Tested before multiplying, which would wrap: after 1844674407370955161 a 5 still fits, a 6
    // is refused.
    if (value > (~0ULL - digit) / 10) return false;
    value = value * 10 + digit;
  }
  *number = value;
  // Text after the digits is not an error; end shows the caller where it begins.
  if (end != nullptr) *end = text;
  return true;
}
