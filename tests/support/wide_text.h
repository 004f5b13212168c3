// Text between the tests' narrow strings and the platform's wide ones (UTF-16 on both
// targets). The tests write ASCII; Narrow also writes UTF-8 for what the code under
// test may answer outside it.
#pragma once

#include <string>

#include "platform/types.h"

namespace test_support {

// A string of the platform's wide characters.
using WideString = std::basic_string<WCHAR>;

// The text widened character by character.
inline WideString Wide(const std::string& text) { return WideString(text.begin(), text.end()); }

// UTF-8 of text in the Basic Multilingual Plane.
inline std::string Narrow(const WideString& text) {
  std::string out;
  for (WCHAR c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The same of a terminated text; empty for null.
inline std::string Narrow(const WCHAR* text) {
  return text == nullptr ? std::string() : Narrow(WideString(text));
}

}  // namespace test_support
