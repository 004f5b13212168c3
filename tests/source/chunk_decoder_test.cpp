// Taking chunked framing off a body that the HTTP client left framed, whichever way the
// reads cut it.
#include "source/chunk_decoder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// Runs framed bodies through ChunkDecoder and compares the bytes that come out, and its Done and
// Failed states, with a table. A helper cuts the input into reads and joins the results; the
// decoder keeps its place between reads, so a cut may fall inside a size line, the data or a line
// end. The outcome must be the same for all three read sizes.
struct ChunkCase {
  const char* name;
  std::string framed;  // what came from the server
  std::string body;    // the bytes it carries
  bool done;           // the last chunk came
  bool failed;         // the framing broke
};

void PrintTo(const ChunkCase& c, std::ostream* os) { *os << c.name; }

// Decodes `framed` in reads of `piece` bytes (0: all at once).
std::string Decode(const std::string& framed, std::size_t piece, ChunkDecoder* decoder) {
  std::string body;
  for (std::size_t at = 0; at < framed.size();) {
    // The last read shrinks to what is left: OneChunk's 15 bytes in reads of 7 go as 7, 7 and 1.
    std::size_t size = piece == 0 ? framed.size() : std::min(piece, framed.size() - at);
    std::string read = framed.substr(at, size);
    // Decoding works in place: the body bytes move to the front of this copy and the result counts
    // them. "5\r\nhell" gives 4; a read of framing alone gives 0.
    DWORD got = decoder->Decode(reinterpret_cast<BYTE*>(&read[0]), static_cast<DWORD>(size));
    body.append(read, 0, got);
    at += size;
  }
  return body;
}

class ChunkDecoderTest : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(ChunkDecoderTest, GivesTheBodyWhateverTheReads) {
  const ChunkCase& c = GetParam();
  for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
    SCOPED_TRACE("reads of " + std::to_string(piece) + " bytes");
    // A new decoder for each read size, since the state of the last pass would carry over.
    ChunkDecoder decoder;
    EXPECT_EQ(Decode(c.framed, piece, &decoder), c.body);
    EXPECT_EQ(decoder.Done(), c.done);
    EXPECT_EQ(decoder.Failed(), c.failed);
  }
}

// CutShort is neither done nor failed: 3 of 8 bytes came and nothing broke the framing. Bytes
// decoded before a break are kept, as "hello" is when "XY" stands where its line end should.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ChunkDecoderTest,
    ::testing::Values(
        ChunkCase{"OneChunk", "5\r\nhello\r\n0\r\n\r\n", "hello", true, false},
        ChunkCase{"Extensions", "3;name=v\r\nabc\r\n2 \r\nde\r\n0;x\r\n\r\n", "abcde", true, false},
        ChunkCase{"HexOfBothCases", "A\r\n0123456789\r\nb\r\nabcdefghijk\r\n0\r\n\r\n",
                  "0123456789abcdefghijk", true, false},
        ChunkCase{"BareLineFeeds", "3\nabc\n0\n\n", "abc", true, false},
        ChunkCase{"BinaryBytes", std::string("4\r\n\0\r\n\n\r\n0\r\n\r\n", 15), std::string("\0\r\n\n", 4),
                  true, false},
        ChunkCase{"TrailerAndWhatFollowsIgnored", "2\r\nab\r\n0\r\nX-T: 1\r\n\r\nGARBAGE", "ab", true, false},
        ChunkCase{"CutShort", "8\r\nabc", "abc", false, false},
        ChunkCase{"SizeNotHex", "zz\r\nhello\r\n0\r\n\r\n", "", false, true},
        ChunkCase{"NegativeSize", "-5\r\nhello\r\n", "", false, true},
        ChunkCase{"SizeTooLarge", "FFFFFFFFFFFFFFFFFFFF\r\nhello\r\n", "", false, true},
        ChunkCase{"EmptySizeLine", "\r\nabc", "", false, true},
        ChunkCase{"ExtensionWithoutSize", ";x\r\nabc", "", false, true},
        ChunkCase{"ChunkWithoutItsLineEnd", "5\r\nhelloXY5\r\nworld\r\n0\r\n\r\n", "hello", false, true}),
    [](const ::testing::TestParamInfo<ChunkCase>& info) { return std::string(info.param.name); });

}  // namespace
