// UTF-8 and UTF-16 on Win32, for the platform's own Windows files.
#pragma once

#include <windows.h>

#include <string>

namespace platform {

inline std::wstring WideFromUtf8(const std::string& text) {
  if (text.empty()) return {};
  int chars = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (chars <= 0) return {};
  std::wstring out(static_cast<size_t>(chars), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], chars);
  return out;
}

inline std::string Utf8FromWide(const wchar_t* text, int chars) {
  if (text == nullptr || chars == 0) return {};
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text, chars, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, chars, &out[0], bytes, nullptr, nullptr);
  return out;
}

inline std::string Utf8FromWide(const std::wstring& text) {
  return Utf8FromWide(text.data(), static_cast<int>(text.size()));
}

// The system's words for a Win32 error code (from the module's table when given), one
// line without its final full stop; empty when it has none.
std::string SystemMessage(DWORD code, HMODULE module);

}  // namespace platform
