// One input for the sniffing rules: the header-length rule under every content type the
// rules know and the content-type sniffer, each over a buffer of exactly the input's
// size, so that a look at a byte beyond the bytes read is caught by the sanitizer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "source/stream_sniffer.h"

namespace fuzz_target {

inline int SniffOne(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<BYTE[]> buffer(new BYTE[size == 0 ? 1 : size]);
  if (size > 0) std::memcpy(buffer.get(), data, size);
  const DWORD bytes = static_cast<DWORD>(size);
  const WCHAR* const kTypes[] = {nullptr,
                                 WSTR("audio/ogg"),
                                 WSTR("audio/flac"),
                                 WSTR("audio/mpeg"),
                                 WSTR("AUDIO/MPEG"),
                                 WSTR("audio/x-ms-wma"),
                                 WSTR("audio/x-ms-asf"),
                                 WSTR("video/x-ms-wmv")};
  for (const WCHAR* type : kTypes) HeaderLengthOf(buffer.get(), bytes, type);
  const WCHAR* sniffed = SniffContentType(buffer.get(), bytes);
  // Only the two signatures name a type, and only when the buffer starts with one.
  const bool ogg = size >= 4 && std::memcmp(data, "OggS", 4) == 0;
  const bool flac = size >= 4 && std::memcmp(data, "fLaC", 4) == 0;
  const std::u16string named = sniffed == nullptr ? u"" : sniffed;
  if (named != (ogg ? kContentTypeOgg : flac ? kContentTypeFlac : u"")) __builtin_trap();
  return 0;
}

}  // namespace fuzz_target
