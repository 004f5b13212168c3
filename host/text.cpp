/*
 * Converts text between UTF-8 and wide strings and formats values for display. Each conversion
 * calls the system twice, first to measure and then to fill a string of that size; empty input or
 * a failed measurement gives an empty string.
 */
#include "text.h"

#include <cstdio>

#include "platform/messages.h"

WideString Widen(const std::string& text) {
  if (text.empty()) return {};
  int chars = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (chars <= 0) return {};
  WideString out(static_cast<size_t>(chars), WCHAR(0));
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], chars);
  return out;
}

std::string Narrow(const WCHAR* text) {
  if (text == nullptr || text[0] == 0) return {};
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // The length -1 makes the count include the terminator: "abc" gives 4, cut back to 3 below, and
  // 1 means no text.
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
  int unit = -1;
  // The unit stops at TiB, so larger values just grow: 2048 TiB shows as "2048.0 TiB".
  while (bytes >= 1024 && unit < 3) {
    bytes /= 1024;
    ++unit;
  }
  std::snprintf(buffer, sizeof buffer, "%.1f %s", bytes, kUnits[unit]);
  return buffer;
}

std::string DurationText(double seconds) {
  if (seconds < 0) seconds = 0;
  // Rounding comes before the split into fields, so 59.6 becomes 60 and shows as "1:00", not
  // "0:60".
  auto whole = static_cast<unsigned long long>(seconds + 0.5);
  char buffer[32];
  if (whole >= 3600) {
    std::snprintf(buffer, sizeof buffer, "%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(buffer, sizeof buffer, "%llu:%02llu", whole / 60, whole % 60);
  }
  return buffer;
}

std::string Shortened(const std::string& text, size_t max_chars) {
  if (text.size() <= max_chars) return text;
  return text.substr(0, max_chars) + "...";
}

void WipeText(std::string* text) {
  // volatile keeps the compiler from dropping these writes as useless before the clear.
  volatile char* p = text->empty() ? nullptr : &(*text)[0];
  for (size_t i = 0; i < text->size(); ++i) p[i] = 0;
  text->clear();
}
