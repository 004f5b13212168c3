#include "source/stream_subtype.h"

#include <cstring>

namespace {

// ID3v2: "ID3", version, revision, flags, four size bytes of seven bits each; a footer
// of another 10 bytes when flag 0x10 is set.
constexpr DWORD kId3HeaderSize = 10;
constexpr BYTE kId3FooterFlag = 0x10;

// An MPEG audio frame header is 4 bytes.
constexpr DWORD kFrameHeaderSize = 4;

// Bit rates in kbit/s by bit-rate index (1..14; 0 is free format, 15 is invalid).
constexpr WORD kBitRates[5][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG-1 layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG-1 layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG-1 layer III
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG-2/2.5 layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // MPEG-2/2.5 layers II, III
};
// Sample rates in Hz by version field (0: MPEG-2.5, 2: MPEG-2, 3: MPEG-1) and index.
constexpr DWORD kSampleRates[4][3] = {
    {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

// The content types servers give MPEG audio.
constexpr const char* kMpegAudioTypes[] = {"audio/mpeg",   "audio/mp3",   "audio/mpeg3",
                                           "audio/x-mpeg", "audio/x-mp3", "audio/mpa"};

bool HasAt(const BYTE* first, DWORD count, DWORD at, const char* signature) {
  const DWORD length = static_cast<DWORD>(std::strlen(signature));
  return at <= count && count - at >= length && std::memcmp(first + at, signature, length) == 0;
}

// Whether the media type of a Content-Type value (before any ';', ASCII letters in any
// case) is `type`.
bool MediaTypeIs(const WCHAR* content_type, const char* type) {
  const WCHAR* c = content_type;
  while (*c == ' ' || *c == '\t') ++c;
  for (; *type != '\0'; ++type, ++c) {
    WCHAR lower = (*c >= 'A' && *c <= 'Z') ? static_cast<WCHAR>(*c - 'A' + 'a') : *c;
    if (lower != static_cast<WCHAR>(*type)) return false;
  }
  return *c == '\0' || *c == ';' || *c == ' ' || *c == '\t';
}

bool IsMpegAudioType(const WCHAR* content_type) {
  if (content_type == nullptr) return false;
  for (const char* type : kMpegAudioTypes) {
    if (MediaTypeIs(content_type, type)) return true;
  }
  return false;
}

// The fields of an MPEG audio frame header that the next frame must repeat, and the
// frame's length in bytes (0 for free format, whose length the header does not give).
struct FrameHeader {
  BYTE version;  // 0: MPEG-2.5, 2: MPEG-2, 3: MPEG-1
  BYTE layer;    // 1: layer III, 2: layer II, 3: layer I
  BYTE rate;     // sample-rate index
  DWORD length;  // bytes from this header to the next
};

// Reads a frame header at `at`; false when there is none there.
bool ReadFrameHeader(const BYTE* first, DWORD count, DWORD at, FrameHeader* header) {
  if (at > count || count - at < kFrameHeaderSize) return false;
  const BYTE* h = first + at;
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return false;
  header->version = static_cast<BYTE>((h[1] >> 3) & 3);
  header->layer = static_cast<BYTE>((h[1] >> 1) & 3);
  const BYTE bit_rate_index = static_cast<BYTE>(h[2] >> 4);
  header->rate = static_cast<BYTE>((h[2] >> 2) & 3);
  const DWORD padding = (h[2] >> 1) & 1;
  if (header->version == 1 || header->layer == 0 || bit_rate_index == 15 || header->rate == 3) return false;
  const bool mpeg1 = header->version == 3;
  const int table = mpeg1 ? 3 - header->layer : (header->layer == 3 ? 3 : 4);
  const DWORD bit_rate = kBitRates[table][bit_rate_index] * 1000u;
  const DWORD sample_rate = kSampleRates[header->version][header->rate];
  if (bit_rate == 0) {
    header->length = 0;
  } else if (header->layer == 3) {
    header->length = (12 * bit_rate / sample_rate + padding) * 4;
  } else if (header->layer == 1 && !mpeg1) {
    header->length = 72 * bit_rate / sample_rate + padding;
  } else {
    header->length = 144 * bit_rate / sample_rate + padding;
  }
  return true;
}

// An MPEG audio stream starts at `at`: a frame header, and the next frame's header
// where the bytes reach it. A free-format frame does not give its length, so it cannot
// be confirmed: it is left to the content type.
bool MpegAudioAt(const BYTE* first, DWORD count, DWORD at) {
  FrameHeader header = {};
  if (!ReadFrameHeader(first, count, at, &header) || header.length == 0) return false;
  const DWORD next_at = at + header.length;
  if (next_at > count || count - next_at < kFrameHeaderSize) return true;  // the bytes end in this frame
  FrameHeader next = {};
  return ReadFrameHeader(first, count, next_at, &next) && next.version == header.version &&
         next.layer == header.layer && next.rate == header.rate;
}

// The length of an ID3v2 tag at the start, header and footer included; 0 when there is
// no valid tag header there.
DWORD Id3TagLength(const BYTE* first, DWORD count) {
  if (!HasAt(first, count, 0, "ID3") || count < kId3HeaderSize) return 0;
  if (first[3] == 0xFF || first[4] == 0xFF) return 0;
  DWORD size = 0;
  for (DWORD i = 6; i < kId3HeaderSize; ++i) {
    if ((first[i] & 0x80) != 0) return 0;
    size = (size << 7) | first[i];
  }
  return kId3HeaderSize + size + ((first[5] & kId3FooterFlag) != 0 ? kId3HeaderSize : 0);
}

// The subtype of what follows an ID3v2 tag of `tag_length` bytes.
GUID SubtypeAfterTag(const BYTE* first, DWORD count, DWORD tag_length, const WCHAR* content_type) {
  DWORD at = tag_length;
  while (at < count && first[at] == 0) ++at;  // padding past the declared size
  if (at < count) {
    if (MpegAudioAt(first, count, at)) return MEDIASUBTYPE_MPEG1Audio;
    if (HasAt(first, count, at, "fLaC")) return GUID_NULL;
  }
  // The tag runs past the bytes, or nothing known follows it: the server's word decides.
  return IsMpegAudioType(content_type) ? MEDIASUBTYPE_MPEG1Audio : GUID_NULL;
}

}  // namespace

GUID SubtypeOf(const BYTE* first, DWORD count, const WCHAR* content_type) {
  if (first == nullptr) count = 0;
  if (count > kSubtypeSniffBytes) count = kSubtypeSniffBytes;
  if (HasAt(first, count, 0, "RIFF")) {
    if (HasAt(first, count, 8, "WAVE")) return MEDIASUBTYPE_WAVE;
    if (HasAt(first, count, 8, "AVI ")) return MEDIASUBTYPE_Avi;
    if (HasAt(first, count, 8, "CDXA")) return MEDIASUBTYPE_MPEG1VideoCD;
    return GUID_NULL;
  }
  if (HasAt(first, count, 0, ".snd")) return MEDIASUBTYPE_AU;
  if (HasAt(first, count, 0, "FORM") && (HasAt(first, count, 8, "AIFF") || HasAt(first, count, 8, "AIFC")))
    return MEDIASUBTYPE_AIFF;
  if (HasAt(first, count, 0, "OggS") || HasAt(first, count, 0, "fLaC")) return GUID_NULL;
  if (count >= 5 && first[0] == 0 && first[1] == 0 && first[2] == 1) {
    // A pack header: MPEG-1's has '0010' in the top bits of its fifth byte, MPEG-2's '01'.
    if (first[3] == 0xBA) return (first[4] & 0xF0) == 0x20 ? MEDIASUBTYPE_MPEG1System : GUID_NULL;
    if (first[3] == 0xB3) return MEDIASUBTYPE_MPEG1Video;
  }
  const DWORD tag_length = Id3TagLength(first, count);
  if (tag_length > 0) return SubtypeAfterTag(first, count, tag_length, content_type);
  if (MpegAudioAt(first, count, 0)) return MEDIASUBTYPE_MPEG1Audio;
  return IsMpegAudioType(content_type) ? MEDIASUBTYPE_MPEG1Audio : GUID_NULL;
}
