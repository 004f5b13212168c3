// Error codes in words from the system's message tables: WinINet's codes from
// wininet.dll's own, media codes from quartz.dll's, the rest from the system's. A WinINet
// code the system has no text for (Wine's WinINet has none for several) gets the words of
// the table every target shares.
#include <windows.h>

#include <string>

#include "platform/internet_error_words.h"
#include "platform/messages.h"
#include "utf8_win32.h"

namespace platform {
namespace {

constexpr DWORD kWinInetFirst = 12000;
constexpr DWORD kWinInetLast = 12999;

// One line: the table's line ends and final full stop go, and the first letter is
// lowered unless the second is a capital too (an abbreviation).
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
  if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && !(text[1] >= 'A' && text[1] <= 'Z'))
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

}  // namespace

std::string SystemMessage(DWORD code, HMODULE module) {
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                (module != nullptr ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM);
  wchar_t* buffer = nullptr;
  DWORD chars = FormatMessageW(flags, module, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (chars == 0 || buffer == nullptr) return {};
  std::string text = OneLine(Utf8FromWide(buffer, static_cast<int>(chars)));
  LocalFree(buffer);
  return text;
}

std::string ErrorMessage(HRESULT hr) {
  const DWORD bits = static_cast<DWORD>(hr);
  if (HRESULT_FACILITY(hr) == FACILITY_WIN32) {
    const DWORD code = HRESULT_CODE(hr);
    if (code >= kWinInetFirst && code <= kWinInetLast) {
      HMODULE wininet = GetModuleHandleW(L"wininet.dll");
      std::string text = wininet != nullptr ? SystemMessage(code, wininet) : std::string();
      if (!text.empty()) return text;
      if (const char* words = InternetErrorWords(code)) return words;
    }
    std::string text = SystemMessage(code, nullptr);
    if (!text.empty()) return text;
  }
  std::string text = SystemMessage(bits, nullptr);
  if (!text.empty() || HRESULT_FACILITY(hr) != FACILITY_ITF) return text;
  HMODULE quartz = GetModuleHandleW(L"quartz.dll");
  return quartz != nullptr ? SystemMessage(bits, quartz) : std::string();
}

}  // namespace platform
