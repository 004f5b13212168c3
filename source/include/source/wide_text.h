// WideText: bounded appends to a terminated wide-character buffer, for the few texts the
// filter builds (request headers, failure descriptions). Text that does not fit is cut
// at the buffer's end; the buffer always stays terminated.
#pragma once

#include <cstddef>

#include "platform/platform.h"

class WideText {
 public:
  // `capacity` counts the terminator and must be at least 1.
  WideText(WCHAR* buffer, std::size_t capacity);

  WideText& Append(const WCHAR* text);
  WideText& Append(const char* ascii);
  WideText& Append(ULONGLONG number);
  // At most `chars` characters of `text`.
  WideText& Append(const WCHAR* text, std::size_t chars);

  const WCHAR* Text() const { return buffer_; }
  std::size_t Length() const { return length_; }
  // False once something was cut.
  bool Complete() const { return complete_; }

 private:
  WCHAR* const buffer_;         // the caller's buffer
  const std::size_t capacity_;  // its size in characters, terminator included
  std::size_t length_;          // characters before the terminator
  bool complete_;               // nothing was cut so far
};

// Exact comparison.
bool SameText(const WCHAR* a, const WCHAR* b);
// Case-insensitive comparison of ASCII letters; other characters compare exactly.
bool SameTextIgnoringCase(const WCHAR* a, const WCHAR* b);
// Whether `text` starts with `prefix`, compared as SameTextIgnoringCase does.
bool StartsWithIgnoringCase(const WCHAR* text, const WCHAR* prefix);
// The decimal number at the start of `text` (after spaces); false when there is none or
// it does not fit 64 bits. `*end` gets the first character after it.
bool ParseNumber(const WCHAR* text, ULONGLONG* number, const WCHAR** end);
