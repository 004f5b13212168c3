// One input for the URL splitter (InternetCrackUrlW): the bytes as UTF-16 text, or each
// byte widened (which reaches the ASCII paths far more often), split with buffers of a
// size the input picks and with pointers into the URL. Every component handed back must
// lie inside its buffer or inside the URL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/wininet.h"

namespace fuzz_target {

inline void CheckInside(LPCWSTR piece, DWORD length, LPCWSTR begin, std::size_t chars) {
  if (piece == nullptr) return;
  if (piece < begin || piece + length > begin + chars) __builtin_trap();
}

inline int CrackOne(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool widened = (data[0] & 1) != 0;
  const DWORD capacity = 1 + (data[0] >> 1) % 64;  // a small buffer: 1..64 characters
  std::u16string url;
  if (widened) {
    for (std::size_t i = 1; i < size; ++i) url += static_cast<char16_t>(data[i]);
  } else {
    for (std::size_t i = 1; i + 1 < size; i += 2) url += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  }
  const std::size_t chars = url.size();
  const std::u16string terminated = url;  // c_str() gives the terminator

  for (DWORD buffer_chars : {capacity, DWORD{1024}}) {
    std::vector<WCHAR> scheme(buffer_chars), host(buffer_chars), user(buffer_chars), password(buffer_chars),
        path(buffer_chars), extra(buffer_chars);
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof(parts);
    parts.lpszScheme = scheme.data();
    parts.dwSchemeLength = buffer_chars;
    parts.lpszHostName = host.data();
    parts.dwHostNameLength = buffer_chars;
    parts.lpszUserName = user.data();
    parts.dwUserNameLength = buffer_chars;
    parts.lpszPassword = password.data();
    parts.dwPasswordLength = buffer_chars;
    parts.lpszUrlPath = path.data();
    parts.dwUrlPathLength = buffer_chars;
    parts.lpszExtraInfo = extra.data();
    parts.dwExtraInfoLength = buffer_chars;
    if (InternetCrackUrlW(terminated.c_str(), static_cast<DWORD>(chars), 0, &parts)) {
      // On success each copy fits its buffer with its terminator.
      for (DWORD length : {parts.dwSchemeLength, parts.dwHostNameLength, parts.dwUserNameLength,
                           parts.dwPasswordLength, parts.dwUrlPathLength, parts.dwExtraInfoLength}) {
        if (length >= buffer_chars) __builtin_trap();
      }
    }
  }

  // Pointers into the URL, with the length given and with a terminated URL (length 0).
  for (DWORD given : {static_cast<DWORD>(chars), DWORD{0}}) {
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUserNameLength = parts.dwPasswordLength =
        parts.dwUrlPathLength = parts.dwExtraInfoLength = 1;
    if (!InternetCrackUrlW(terminated.c_str(), given, 0, &parts)) continue;
    const std::size_t span = given == 0 ? std::char_traits<char16_t>::length(terminated.c_str()) : chars;
    CheckInside(parts.lpszScheme, parts.dwSchemeLength, terminated.c_str(), span);
    CheckInside(parts.lpszHostName, parts.dwHostNameLength, terminated.c_str(), span);
    CheckInside(parts.lpszUserName, parts.dwUserNameLength, terminated.c_str(), span);
    CheckInside(parts.lpszPassword, parts.dwPasswordLength, terminated.c_str(), span);
    CheckInside(parts.lpszUrlPath, parts.dwUrlPathLength, terminated.c_str(), span);
    CheckInside(parts.lpszExtraInfo, parts.dwExtraInfoLength, terminated.c_str(), span);
  }
  return 0;
}

}  // namespace fuzz_target
