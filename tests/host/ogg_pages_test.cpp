// The Windows demo's check of the fetched stream without a decoder: the bundled sample
// reads as the whole stream it is, and each way a transfer can spoil it (a changed byte,
// a cut, pages out of order, bytes past the end) is found and said.
#include "ogg_pages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "demo_sample.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Each call copies the built-in array afresh, so a case can spoil its bytes without touching
// another's.
Bytes Sample() { return Bytes(kDemoSample, kDemoSample + kDemoSampleSize); }

// Where each page of the sample begins, read from the page heads.
std::vector<size_t> PageOffsets(const Bytes& bytes) {
  // Page n of the reader's messages, which count from 1, is offsets[n - 1] here. The lengths are
  // taken from the bytes themselves, so the spoilers below call this before they change anything.
  std::vector<size_t> offsets;
  // The fixed part of an Ogg page head is 27 bytes; a shorter rest cannot hold the segment count
  // at offset 26 and ends the walk.
  for (size_t at = 0; at + 27 <= bytes.size();) {
    offsets.push_back(at);
    // This count is also the length of the table after the fixed head, one byte per segment, and
    // the table's sum is the body's length. With 2 segments of 255 and 10 the next page begins 27
    // + 2 + 265 = 294 bytes on.
    size_t segments = bytes[at + 26];
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i) body += bytes[at + 27 + i];
    at += 27 + segments + body;
  }
  return offsets;
}

struct SpoiltCase {
  const char* name;
  // A plain function pointer, so the lambdas below must capture nothing.
  Bytes (*spoil)(Bytes bytes);  // the sample as a faulty transfer leaves it
  const char* error;            // what the reader says
};

// googletest finds this overload by argument type. The suite passes no name generator, so this is
// how a failure shows its case's name.
void PrintTo(const SpoiltCase& c, std::ostream* os) { *os << c.name; }

class OggPagesTest : public ::testing::TestWithParam<SpoiltCase> {};

TEST(OggPagesSampleTest, TheSampleIsOneWholeStream) {
  ASSERT_EQ(PageOffsets(Sample()).size(), 4u) << "the cases below expect the sample's four pages";
  OggVorbisFacts facts;
  std::string error;
  Bytes sample = Sample();
  ASSERT_TRUE(ReadOggVorbisPages(sample.data(), sample.size(), &facts, &error)) << error;
  // What libvorbisfile reports for the same file in the Linux demo.
  EXPECT_EQ(facts.channels, 1);
  EXPECT_EQ(facts.rate, 44100);
  EXPECT_DOUBLE_EQ(facts.seconds, 4.0);
}

TEST_P(OggPagesTest, SaysWhatIsWrong) {
  Bytes bytes = GetParam().spoil(Sample());
  OggVorbisFacts facts;
  std::string error;
  EXPECT_FALSE(ReadOggVorbisPages(bytes.data(), bytes.size(), &facts, &error));
  // The whole text is compared, so the page number has to be right too.
  EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, OggPagesTest,
    ::testing::Values(SpoiltCase{"ByteChangedInABody",
                                 [](Bytes b) {
                                   // A head is at most 27 + 255 = 282 bytes, so offset 500 is past
                                   // it and the page's lengths stay readable.
                                   b[PageOffsets(b)[2] + 500] ^= 0x40;
                                   return b;
                                 },
                                 "page 3: its checksum does not match"},
                      SpoiltCase{"CutInTheLastBody",
                                 [](Bytes b) {
                                   b.resize(b.size() - 100);
                                   return b;
                                 },
                                 "page 4: cut off in its body"},
                      SpoiltCase{"CutInAHead",
                                 [](Bytes b) {
                                   b.resize(PageOffsets(b)[3] + 10);
                                   return b;
                                 },
                                 "page 4: cut off in its head"},
                      SpoiltCase{"LastPageMissing",
                                 [](Bytes b) {
                                   // The cut falls exactly between pages: the three left are
                                   // intact, and only the missing end of the stream gives it away.
                                   b.resize(PageOffsets(b)[3]);
                                   return b;
                                 },
                                 "page 3: the stream does not end here (cut short?)"},
                      SpoiltCase{"PagesSwapped",
                                 [](Bytes b) {
                                   std::vector<size_t> at = PageOffsets(b);
                                   // Whole pages are moved, so each checksum still matches and
                                   // only the order is wrong.
                                   Bytes swapped(b.begin(), b.begin() + at[1]);
                                   swapped.insert(swapped.end(), b.begin() + at[2], b.begin() + at[3]);
                                   swapped.insert(swapped.end(), b.begin() + at[1], b.begin() + at[2]);
                                   swapped.insert(swapped.end(), b.begin() + at[3], b.end());
                                   return swapped;
                                 },
                                 "page 2: out of sequence"},
                      SpoiltCase{"BytesAfterTheEnd",
                                 [](Bytes b) {
                                   // Even bytes that begin like another page are refused once the
                                   // stream has ended.
                                   b.insert(b.end(), {'O', 'g', 'g', 'S'});
                                   return b;
                                 },
                                 "page 5: there are bytes after the page that ended the stream"},
                      SpoiltCase{"NotOgg",
                                 [](Bytes b) {
                                   std::memcpy(b.data(), "RIFF", 4);
                                   return b;
                                 },
                                 "not an Ogg stream"}));

}  // namespace
