// The header-length rule and the content-type sniffer on first buffers.
#include "source/stream_sniffer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/ogg_page.h"

namespace {

using Bytes = std::vector<BYTE>;

// The shared Ogg page (support/ogg_page.h) as the sniffer's bytes.
Bytes OggPage(const Bytes& segment_table) {
  std::string page = test_support::OggPage(segment_table);
  return Bytes(page.begin(), page.end());
}

// A page with no segments, followed by a byte that the rule reads as if it were one.
Bytes OggPageWithoutSegments(BYTE next_byte) {
  Bytes page = OggPage({});
  page.push_back(next_byte);
  return page;
}

// An ID3v2 tag header with the four size bytes as given, then some tag data.
Bytes Id3Tag(BYTE b6, BYTE b7, BYTE b8, BYTE b9) {
  Bytes tag = {'I', 'D', '3', 4, 0, 0, b6, b7, b8, b9};
  tag.resize(64, 0x20);
  return tag;
}

// The start of an ASF header object: its identifier, then its 64-bit size.
Bytes AsfHeader(ULONGLONG size) {
  Bytes header = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                  0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  for (int i = 0; i < 8; ++i) header.push_back(static_cast<BYTE>(size >> (8 * i)));
  header.resize(64, 0);
  return header;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Text(const char* text) { return Bytes(text, text + std::char_traits<char>::length(text)); }

constexpr DWORD kWhole = 0xFFFFFFFF;  // bytes_read: the whole buffer

struct FirstBuffer {
  const char* name;           // test name
  Bytes buffer;               // the buffer's memory
  DWORD bytes_read;           // how much of it was read, or kWhole
  const WCHAR* content_type;  // the filter's content type, or null
  LONG header_length;         // what the header-length rule gives
  const WCHAR* sniffed;       // what the sniffer names, or null
};

// Shown in test names by its name alone.
void PrintTo(const FirstBuffer& c, std::ostream* os) { *os << c.name; }

std::basic_string<WCHAR> Printable(const WCHAR* text) {
  return std::basic_string<WCHAR>(text != nullptr ? text : WSTR("(none)"));
}

class FirstBufferTest : public ::testing::TestWithParam<FirstBuffer> {};

TEST_P(FirstBufferTest, HeaderLengthAndContentType) {
  const FirstBuffer& c = GetParam();
  DWORD read = c.bytes_read == kWhole ? static_cast<DWORD>(c.buffer.size()) : c.bytes_read;
  ASSERT_LE(read, c.buffer.size());
  EXPECT_EQ(c.header_length, HeaderLengthOf(c.buffer.data(), read, c.content_type));
  EXPECT_EQ(Printable(c.sniffed), Printable(SniffContentType(c.buffer.data(), read)));
}

const WCHAR* const kOgg = WSTR("audio/ogg");
const WCHAR* const kFlac = WSTR("audio/flac");

INSTANTIATE_TEST_SUITE_P(
    StreamSniffer, FirstBufferTest,
    ::testing::Values(
        // Ogg first pages: one less than the page length when all entries but the last are 255.
        FirstBuffer{"OggOneSegment", OggPage({30}), kWhole, nullptr, 57, kOgg},
        FirstBuffer{"OggThreeSegments", OggPage({255, 255, 10}), kWhole, nullptr, 549, kOgg},
        FirstBuffer{"OggTwoSegments", OggPage({255, 7}), kWhole, nullptr, 290, kOgg},
        FirstBuffer{"OggFullSegmentTable", OggPage(Concat(Bytes(254, 255), {17})), kWhole, nullptr, 65068,
                    kOgg},
        // Only the last entry of the table is read.
        FirstBuffer{"OggOnlyLastEntryCounts", OggPage({1, 2, 10}), kWhole, nullptr, 549, kOgg},
        FirstBuffer{"OggNoSegments", OggPageWithoutSegments(0x40), kWhole, nullptr, 26 + 0x40, kOgg},
        // Other signatures name a type or nothing, and have no header length.
        FirstBuffer{"Flac", Concat(Text("fLaC"), {0, 0, 0, 0x22, 0x10, 0x00}), kWhole, nullptr, 0, kFlac},
        FirstBuffer{"Id3WithoutContentType", Id3Tag(0, 0, 2, 1), kWhole, nullptr, 0, nullptr},
        FirstBuffer{"AsfWithoutContentType", AsfHeader(5000), kWhole, nullptr, 0, nullptr},
        FirstBuffer{"PlainText", Text("<html><body>hello</body></html>"), kWhole, nullptr, 0, nullptr},
        FirstBuffer{"SignaturesAreCaseSensitive", Text("oggsflac and more bytes after it"), kWhole, nullptr,
                    0, nullptr},
        // A later run: the content type is already set, so no header length.
        FirstBuffer{"OggWithContentTypeSet", OggPage({30}), kWhole, kOgg, 0, kOgg},
        FirstBuffer{"OggWithFlacContentType", OggPage({30}), kWhole, kFlac, 0, kOgg},
        FirstBuffer{"OggWithOtherContentType", OggPage({30}), kWhole, WSTR("text/html"), 0, kOgg},
        // Short first buffers: only the bytes read count, however much memory follows.
        FirstBuffer{"Empty", OggPage({30}), 0, nullptr, 0, nullptr},
        FirstBuffer{"ThreeBytesOfOgg", OggPage({30}), 3, nullptr, 0, nullptr},
        FirstBuffer{"ThreeBytesOfFlac", Text("fLaC"), 3, nullptr, 0, nullptr},
        FirstBuffer{"OggSignatureOnly", OggPage({30}), 4, nullptr, 0, kOgg},
        FirstBuffer{"OggWithoutSegmentCount", OggPage({30}), 26, nullptr, 0, kOgg},
        FirstBuffer{"OggWithoutTableEntry", OggPage({30}), 27, nullptr, 0, kOgg},
        FirstBuffer{"OggWithTableEntry", OggPage({30}), 28, nullptr, 57, kOgg},
        FirstBuffer{"OggWithoutLastEntry", OggPage({255, 255, 10}), 29, nullptr, 0, kOgg},
        FirstBuffer{"OggWithLastEntry", OggPage({255, 255, 10}), 30, nullptr, 549, kOgg},
        FirstBuffer{"OggNoSegmentsWithoutNextByte", OggPageWithoutSegments(0x40), 27, nullptr, 0, kOgg},
        // MPEG audio with an ID3 tag: its size, unmasked, plus the 10-byte header.
        FirstBuffer{"Id3", Id3Tag(0, 0, 2, 1), kWhole, WSTR("audio/mpeg"), 2 * 128 + 1 + 10, nullptr},
        FirstBuffer{"Id3AllSizeBytes", Id3Tag(1, 2, 3, 4), kWhole, WSTR("audio/mpeg"),
                    (1 << 21) + (2 << 14) + (3 << 7) + 4 + 10, nullptr},
        FirstBuffer{"Id3TopBitsNotMasked", Id3Tag(0x80, 0, 0, 0x80), kWhole, WSTR("audio/mpeg"),
                    (0x80 << 21) + 0x80 + 10, nullptr},
        FirstBuffer{"Id3ContentTypeAnyCase", Id3Tag(0, 0, 0, 5), kWhole, WSTR("Audio/MPEG"), 15, nullptr},
        FirstBuffer{"MpegWithoutId3", Text("\xFF\xFB\x90\x64 frame data follows here"), kWhole,
                    WSTR("audio/mpeg"), 0, nullptr},
        FirstBuffer{"Id3ShortOfSizeBytes", Id3Tag(0, 0, 0, 5), 9, WSTR("audio/mpeg"), 0, nullptr},
        FirstBuffer{"Id3JustTheHeader", Id3Tag(0, 0, 0, 5), 10, WSTR("audio/mpeg"), 15, nullptr},
        FirstBuffer{"OggWithMpegContentType", OggPage({30}), kWhole, WSTR("audio/mpeg"), 0, kOgg},
        // ASF family: the low half of the header object's size, identifier not checked.
        FirstBuffer{"AsfAsWma", AsfHeader(0x100000123ull), kWhole, WSTR("audio/x-ms-wma"), 0x123, nullptr},
        FirstBuffer{"AsfAsAsf", AsfHeader(0x11223344), kWhole, WSTR("audio/x-ms-asf"), 0x11223344, nullptr},
        FirstBuffer{"AsfAsWmv", AsfHeader(5000), kWhole, WSTR("video/x-ms-wmv"), 5000, nullptr},
        FirstBuffer{"AsfIdentifierNotChecked", Concat(Bytes(16, 0), {0x10, 0x27, 0, 0}), kWhole,
                    WSTR("audio/x-ms-wma"), 10000, nullptr},
        FirstBuffer{"AsfShortOfSize", AsfHeader(5000), 19, WSTR("video/x-ms-wmv"), 0, nullptr},
        FirstBuffer{"AsfJustTheSize", AsfHeader(5000), 20, WSTR("video/x-ms-wmv"), 5000, nullptr}),
    [](const ::testing::TestParamInfo<FirstBuffer>& info) { return std::string(info.param.name); });

}  // namespace
