#include "source/stream_sniffer.h"

#include <cstring>
#include <initializer_list>

#include "source/wide_text.h"

namespace {

constexpr BYTE kOggSignature[] = {'O', 'g', 'g', 'S'};
constexpr BYTE kFlacSignature[] = {'f', 'L', 'a', 'C'};
constexpr BYTE kId3Signature[] = {'I', 'D', '3'};

// Offsets in an Ogg page header: the segment count, then the segment table.
constexpr DWORD kOggSegmentCount = 26;
constexpr DWORD kOggSegmentTable = 27;
// An ID3 tag's header is 10 bytes, its size in bytes 6..9.
constexpr DWORD kId3HeaderSize = 10;
// Where an ASF header object keeps the low half of its size.
constexpr DWORD kAsfSizeOffset = 16;

template <size_t N>
bool StartsWith(const BYTE* buffer, DWORD bytes_read, const BYTE (&signature)[N]) {
  return bytes_read >= N && std::memcmp(buffer, signature, N) == 0;
}

bool IsAsfContentType(const WCHAR* content_type) {
  for (const WCHAR* asf : {WSTR("audio/x-ms-wma"), WSTR("audio/x-ms-asf"), WSTR("video/x-ms-wmv")}) {
    if (SameText(content_type, asf)) return true;
  }
  return false;
}

// n <= 1: 26 + n + the byte at 27; n > 1: 256n + the last table entry - 229. Both equal
// 26 + n + the sum of the entries when all but the last are 255.
LONG OggHeaderLength(const BYTE* buffer, DWORD bytes_read) {
  if (bytes_read <= kOggSegmentCount) return 0;
  LONG segments = buffer[kOggSegmentCount];
  if (segments <= 1) {
    if (bytes_read <= kOggSegmentTable) return 0;
    return 26 + segments + buffer[kOggSegmentTable];
  }
  DWORD last_entry = kOggSegmentCount + static_cast<DWORD>(segments);
  if (bytes_read <= last_entry) return 0;
  return 256 * segments + buffer[last_entry] - 229;
}

// The tag size's bytes are combined as they stand, top bits included.
LONG Id3HeaderLength(const BYTE* buffer, DWORD bytes_read) {
  if (!StartsWith(buffer, bytes_read, kId3Signature) || bytes_read < kId3HeaderSize) return 0;
  return (static_cast<LONG>(buffer[6]) << 21) + (static_cast<LONG>(buffer[7]) << 14) +
         (static_cast<LONG>(buffer[8]) << 7) + static_cast<LONG>(buffer[9]) + 10;
}

LONG AsfHeaderLength(const BYTE* buffer, DWORD bytes_read) {
  if (bytes_read < kAsfSizeOffset + 4) return 0;
  const BYTE* size = buffer + kAsfSizeOffset;
  DWORD low = static_cast<DWORD>(size[0]) | static_cast<DWORD>(size[1]) << 8 |
              static_cast<DWORD>(size[2]) << 16 | static_cast<DWORD>(size[3]) << 24;
  return static_cast<LONG>(low);
}

}  // namespace

LONG HeaderLengthOf(const BYTE* buffer, DWORD bytes_read, const WCHAR* content_type) {
  if (buffer == nullptr) return 0;
  if (content_type == nullptr) {
    return StartsWith(buffer, bytes_read, kOggSignature) ? OggHeaderLength(buffer, bytes_read) : 0;
  }
  if (SameTextIgnoringCase(content_type, WSTR("audio/mpeg"))) return Id3HeaderLength(buffer, bytes_read);
  if (IsAsfContentType(content_type)) return AsfHeaderLength(buffer, bytes_read);
  return 0;
}

const WCHAR* SniffContentType(const BYTE* buffer, DWORD bytes_read) {
  if (buffer == nullptr) return nullptr;
  if (StartsWith(buffer, bytes_read, kOggSignature)) return kContentTypeOgg;
  if (StartsWith(buffer, bytes_read, kFlacSignature)) return kContentTypeFlac;
  return nullptr;
}
