/*
 * Converts text between UTF-8 and the platform's wide form, and words errors, sizes, durations and
 * foreign text for display. The functions that work by characters share Utf8Sequence: they advance
 * by the length it returns, or by one byte where it returns 0, so malformed input cannot stall
 * their loops.
 */
#include "text.h"

#include <cstdio>

#include "platform/messages.h"

WideString Widen(const std::string& text) {
  if (text.empty()) return {};
  // The first call measures, the second fills. The length is passed explicitly, so no terminator
  // is counted in the result.
  int chars = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (chars <= 0) return {};
  WideString out(static_cast<size_t>(chars), WCHAR(0));
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], chars);
  return out;
}

std::string Narrow(const WCHAR* text) {
  if (text == nullptr || text[0] == 0) return {};
  // With -1 the count includes the terminator: "abc" gives 4, cut back to 3 below, and 1 means
  // there is no text.
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return {};
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], bytes, nullptr, nullptr);
  out.resize(static_cast<size_t>(bytes) - 1);
  return out;
}

std::string ErrorText(HRESULT hr) {
  std::string words = platform::ErrorMessage(hr);
  if (!words.empty()) return words;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "error 0x%08X", static_cast<unsigned>(hr));
  return buffer;
}

std::string ByteSizeText(double bytes) {
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  char buffer[32];
  if (bytes < 1024) {
    std::snprintf(buffer, sizeof buffer, "%.0f B", bytes);
    return buffer;
  }
  // Starts at -1 because the first division already means KiB, index 0: 5242880 is divided twice
  // and gives "5.0 MiB". Past TiB the number just grows.
  int unit = -1;
  while (bytes >= 1024 && unit < 3) {
    bytes /= 1024;
    ++unit;
  }
  std::snprintf(buffer, sizeof buffer, "%.1f %s", bytes, kUnits[unit]);
  return buffer;
}

std::string DurationText(double seconds) {
  if (seconds < 0) seconds = 0;
  // Rounded before it is split, so the seconds never show as 60: 59.6 becomes 60 and prints
  // "1:00".
  auto whole = static_cast<unsigned long long>(seconds + 0.5);
  char buffer[32];
  if (whole >= 3600) {
    std::snprintf(buffer, sizeof buffer, "%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(buffer, sizeof buffer, "%llu:%02llu", whole / 60, whole % 60);
  }
  return buffer;
}

namespace {

// The length of the UTF-8 sequence at text[at] and its code point; 0 when the bytes
// there are no valid sequence (a stray continuation byte, a cut or overlong sequence, a
// surrogate, past U+10FFFF).
size_t Utf8Sequence(const std::string& text, size_t at, char32_t* code) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  // 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1 could only begin overlong forms, and 0xF5
  // and up would pass U+10FFFF.
  size_t length = lead < 0x80                    ? 1
                  : lead >= 0xC2 && lead <= 0xDF ? 2
                  : lead >= 0xE0 && lead <= 0xEF ? 3
                  : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                 : 0;
  if (length == 0 || at + length > text.size()) return 0;
  // The shift leaves the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E2
  // 82 AC gives 0x2, then 0x82, then 0x20AC.
  char32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    value = value << 6 | (byte(at + i) & 0x3F);
  }
  // The least code point for each length, indexed by length: E0 80 80 decodes to 0, below 0x800,
  // and is refused as overlong.
  static const char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kLeast[length] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return 0;
  *code = value;
  return length;
}

bool IsControl(char32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

}  // namespace

// Text with nothing to escape comes back unchanged; FileNameFromUrl relies on this to detect names
// it must refuse.
std::string PrintableText(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    char32_t code = 0;
    size_t length = Utf8Sequence(text, at, &code);
    if (length > 0 && !IsControl(code)) {
      out.append(text, at, length);
      at += length;
      continue;
    }
    // A control character's code, or the byte that starts no character.
    unsigned value = length > 0 ? static_cast<unsigned>(code) : static_cast<unsigned char>(text[at]);
    // Two digits are enough: a control code is at most 0x9F. U+009B, stored as C2 9B, becomes
    // "\x9B" and both its bytes are skipped.
    out += "\\x";
    out.push_back(kHex[value >> 4]);
    out.push_back(kHex[value & 0xF]);
    at += length > 0 ? length : 1;
  }
  return out;
}

std::string FirstCharacters(const std::string& text, size_t max_chars) {
  size_t at = 0;
  for (size_t chars = 0; at < text.size() && chars < max_chars; ++chars) {
    char32_t code = 0;
    const size_t length = Utf8Sequence(text, at, &code);
    at += length > 0 ? length : 1;
  }
  return text.substr(0, at);
}

size_t CharacterCount(const std::string& text) {
  size_t chars = 0;
  for (size_t at = 0; at < text.size(); ++chars) {
    char32_t code = 0;
    const size_t length = Utf8Sequence(text, at, &code);
    at += length > 0 ? length : 1;
  }
  return chars;
}

std::string Shortened(const std::string& text, size_t max_chars) {
  std::string first = FirstCharacters(text, max_chars);
  // Equal sizes mean nothing was cut. The dots come on top of max_chars.
  return first.size() == text.size() ? text : first + "...";
}

void WipeText(std::string* text) {
  // Volatile keeps the compiler from dropping writes to characters that are never read again.
  volatile char* p = text->empty() ? nullptr : &(*text)[0];
  for (size_t i = 0; i < text->size(); ++i) p[i] = 0;
  text->clear();
}
