// The subtype a stream's first bytes and its content type give, case by case. Each case's
// bytes are handed over in a buffer of exactly `count` bytes, so that a read past them is
// an error under AddressSanitizer.
#include "source/stream_subtype.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/ogg_page.h"

namespace {

using Bytes = std::vector<BYTE>;

// A literal's bytes, zeros inside it included, without its terminator.
template <size_t N>
Bytes Text(const char (&text)[N]) {
  return Bytes(text, text + N - 1);
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A RIFF or FORM file's head: the four-character code, a size, the form type, a chunk.
Bytes Container(const char (&code)[5], const char (&form)[5]) {
  Bytes head = Concat(Text(code), {0x24, 0x10, 0, 0});
  return Concat(Concat(head, Text(form)), Text("fmt \x10\0\0\0"));
}

// `count` MPEG audio frames of `length` bytes, each a header 0xFF b1 b2 0x64 and filler.
Bytes Frames(BYTE b1, BYTE b2, size_t length, int count) {
  Bytes frames;
  for (int i = 0; i < count; ++i) {
    Bytes frame(length, 0x55);
    frame[0] = 0xFF;
    frame[1] = b1;
    frame[2] = b2;
    frame[3] = 0x64;
    frames = Concat(frames, frame);
  }
  return frames;
}

// MPEG-1 layer III, 128 kbit/s, 44.1 kHz: 417-byte frames.
Bytes Mp3Frames(int count) { return Frames(0xFB, 0x90, 417, count); }

// An ID3v2.4 tag header declaring `size` bytes after it (seven bits per size byte), with
// the footer flag when asked, then its body of spaces (and the footer).
Bytes Id3Tag(DWORD size, bool footer = false) {
  Bytes tag = {'I',
               'D',
               '3',
               4,
               0,
               static_cast<BYTE>(footer ? 0x10 : 0),
               static_cast<BYTE>((size >> 21) & 0x7F),
               static_cast<BYTE>((size >> 14) & 0x7F),
               static_cast<BYTE>((size >> 7) & 0x7F),
               static_cast<BYTE>(size & 0x7F)};
  tag.resize(10 + size, 0x20);
  if (footer) tag = Concat(tag, {'3', 'D', 'I', 4, 0, 0x10, 0, 0, 0, 0});
  return tag;
}

Bytes OggPage() {
  std::string page = test_support::OggPage({30});
  return Bytes(page.begin(), page.end());
}

constexpr size_t kWhole = static_cast<size_t>(-1);

struct Case {
  const char* name;           // test name
  Bytes bytes;                // the stream's start
  size_t count;               // how many of them SubtypeOf is given, or kWhole
  const WCHAR* content_type;  // the server's Content-Type, or null
  GUID subtype;               // what SubtypeOf gives
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const WCHAR* const kMpeg = WSTR("audio/mpeg");

const Case kCases[] = {
    // Containers named at the start.
    {"Wave", Container("RIFF", "WAVE"), kWhole, nullptr, MEDIASUBTYPE_WAVE},
    {"WaveServedAsAnything", Container("RIFF", "WAVE"), kWhole, WSTR("application/octet-stream"),
     MEDIASUBTYPE_WAVE},
    {"Avi", Container("RIFF", "AVI "), kWhole, nullptr, MEDIASUBTYPE_Avi},
    {"VideoCd", Container("RIFF", "CDXA"), kWhole, nullptr, MEDIASUBTYPE_MPEG1VideoCD},
    {"OtherRiffForm", Container("RIFF", "RMID"), kWhole, nullptr, GUID_NULL},
    {"RiffCutBeforeItsForm", Container("RIFF", "WAVE"), 11, nullptr, GUID_NULL},
    {"Au", Text(".snd\0\0\0\x18"), kWhole, nullptr, MEDIASUBTYPE_AU},
    {"Aiff", Container("FORM", "AIFF"), kWhole, nullptr, MEDIASUBTYPE_AIFF},
    {"Aifc", Container("FORM", "AIFC"), kWhole, nullptr, MEDIASUBTYPE_AIFF},
    {"OtherFormType", Container("FORM", "8SVX"), kWhole, nullptr, GUID_NULL},
    // No parser but the splitter that finds the format itself is registered for these.
    {"Ogg", OggPage(), kWhole, WSTR("audio/ogg"), GUID_NULL},
    {"OggServedAsMpeg", OggPage(), kWhole, kMpeg, GUID_NULL},
    {"Flac", Text("fLaC\0\0\0\x22"), kWhole, nullptr, GUID_NULL},
    // MPEG streams.
    {"Mpeg1Pack", {0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80}, kWhole, nullptr, MEDIASUBTYPE_MPEG1System},
    {"Mpeg2Pack", {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1}, kWhole, nullptr, GUID_NULL},
    {"VideoSequenceHeader", {0, 0, 1, 0xB3, 0x0A, 0, 0x78, 0x13}, kWhole, nullptr, MEDIASUBTYPE_MPEG1Video},
    // MPEG audio: the next frame's header where the first frame's length says.
    {"Mp3", Mp3Frames(3), kWhole, nullptr, MEDIASUBTYPE_MPEG1Audio},
    {"Mp3EndingInItsFirstFrame", Mp3Frames(1), 200, nullptr, MEDIASUBTYPE_MPEG1Audio},
    {"Mp3CutInsideTheNextHeader", Mp3Frames(2), 417 + 3, nullptr, MEDIASUBTYPE_MPEG1Audio},
    {"Layer2At48kHzPadded", Frames(0xFD, 0xA6, 577, 3), kWhole, nullptr, MEDIASUBTYPE_MPEG1Audio},
    {"Layer1", Frames(0xFF, 0x40, 136, 3), kWhole, nullptr, MEDIASUBTYPE_MPEG1Audio},
    {"Mpeg2Layer3", Frames(0xF3, 0x80, 208, 3), kWhole, nullptr, MEDIASUBTYPE_MPEG1Audio},
    {"Mpeg25Layer3", Frames(0xE3, 0x18, 72, 3), kWhole, nullptr, MEDIASUBTYPE_MPEG1Audio},
    {"FramesOneByteShortOfTheirLength", Frames(0xFB, 0x90, 416, 3), kWhole, nullptr, GUID_NULL},
    {"OneHeaderThenNoise", Concat(Mp3Frames(1), Bytes(600, 0x55)), kWhole, nullptr, GUID_NULL},
    {"FreeFormatAlone", Frames(0xFB, 0x00, 417, 3), kWhole, nullptr, GUID_NULL},
    {"FreeFormatServedAsMpeg", Frames(0xFB, 0x00, 417, 3), kWhole, kMpeg, MEDIASUBTYPE_MPEG1Audio},
    {"AdtsIsNotMpegAudio", Frames(0xF1, 0x50, 371, 3), kWhole, nullptr, GUID_NULL},
    {"ReservedVersion", Frames(0xEB, 0x90, 417, 3), kWhole, nullptr, GUID_NULL},
    {"InvalidBitRate", Frames(0xFB, 0xF0, 417, 3), kWhole, nullptr, GUID_NULL},
    // Behind an ID3v2 tag.
    {"Id3ThenMp3", Concat(Id3Tag(300), Mp3Frames(3)), kWhole, nullptr, MEDIASUBTYPE_MPEG1Audio},
    {"Id3WithFooterThenMp3", Concat(Id3Tag(300, true), Mp3Frames(3)), kWhole, nullptr,
     MEDIASUBTYPE_MPEG1Audio},
    {"Id3PaddedPastItsSize", Concat(Concat(Id3Tag(100), Bytes(50, 0)), Mp3Frames(3)), kWhole, nullptr,
     MEDIASUBTYPE_MPEG1Audio},
    {"LongId3ServedAsMpeg", Id3Tag(100000), 4096, kMpeg, MEDIASUBTYPE_MPEG1Audio},
    {"LongId3ServedAsMp3WithParameters", Id3Tag(100000), 4096, WSTR(" Audio/MP3; charset=binary"),
     MEDIASUBTYPE_MPEG1Audio},
    {"LongId3WithoutContentType", Id3Tag(100000), 4096, nullptr, GUID_NULL},
    {"LongId3ServedAsOgg", Id3Tag(100000), 4096, WSTR("audio/ogg"), GUID_NULL},
    {"LongId3ServedAsAMediaTypeThatOnlyStartsAlike", Id3Tag(100000), 4096, WSTR("audio/mpegurl"), GUID_NULL},
    {"Id3ThenFlacServedAsMpeg", Concat(Id3Tag(64), Text("fLaC\0\0\0\x22")), kWhole, kMpeg, GUID_NULL},
    {"Id3SizeWithATopBitIsNoTag", Concat({'I', 'D', '3', 4, 0, 0, 0, 0, 0x81, 0}, Mp3Frames(2)), kWhole,
     nullptr, GUID_NULL},
    // Only the first 4096 bytes count, however many are given.
    {"FramesAfterATagPastTheFirst4KiB", Concat(Id3Tag(5000), Mp3Frames(3)), kWhole, nullptr, GUID_NULL},
    {"FramesAfterATagPastTheFirst4KiBServedAsMpeg", Concat(Id3Tag(5000), Mp3Frames(3)), kWhole, kMpeg,
     MEDIASUBTYPE_MPEG1Audio},
    // No signature: the content type alone, and only for MPEG audio.
    {"NoSignatureServedAsMpeg", Text("\x01\x02\x03\x04junk"), kWhole, kMpeg, MEDIASUBTYPE_MPEG1Audio},
    {"NoSignatureServedAsWave", Text("\x01\x02\x03\x04junk"), kWhole, WSTR("audio/wav"), GUID_NULL},
    {"Html", Text("<html><body>not found</body></html>"), kWhole, WSTR("text/html"), GUID_NULL},
    {"Empty", {}, 0, nullptr, GUID_NULL},
    {"ThreeBytes", Text("RIF"), kWhole, nullptr, GUID_NULL},
};

std::string GuidName(const GUID& guid) {
  const struct {
    const GUID* guid;
    const char* name;
  } kNames[] = {{&GUID_NULL, "GUID_NULL"},
                {&MEDIASUBTYPE_WAVE, "WAVE"},
                {&MEDIASUBTYPE_Avi, "Avi"},
                {&MEDIASUBTYPE_MPEG1VideoCD, "MPEG1VideoCD"},
                {&MEDIASUBTYPE_AU, "AU"},
                {&MEDIASUBTYPE_AIFF, "AIFF"},
                {&MEDIASUBTYPE_MPEG1System, "MPEG1System"},
                {&MEDIASUBTYPE_MPEG1Video, "MPEG1Video"},
                {&MEDIASUBTYPE_MPEG1Audio, "MPEG1Audio"}};
  for (const auto& n : kNames) {
    if (IsEqualGUID(guid, *n.guid)) return n.name;
  }
  return "another GUID";
}

class SubtypeTest : public ::testing::TestWithParam<Case> {};

TEST_P(SubtypeTest, FromTheFirstBytesAndTheContentType) {
  const Case& c = GetParam();
  const size_t count = c.count == kWhole ? c.bytes.size() : c.count;
  ASSERT_LE(count, c.bytes.size());
  // On the heap and exactly `count` long: a read past the bytes given is caught.
  Bytes given(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(count));
  const GUID subtype =
      SubtypeOf(given.empty() ? nullptr : given.data(), static_cast<DWORD>(count), c.content_type);
  EXPECT_EQ(GuidName(c.subtype), GuidName(subtype));
}

INSTANTIATE_TEST_SUITE_P(Streams, SubtypeTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
