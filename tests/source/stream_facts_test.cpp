// The stream's facts as samples pass: positions that tile each run from 0, the first
// buffer of a run sniffed (the content type found once and kept for the filter's life),
// and Load's fresh count.
#include "source/stream_facts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ogg_page.h"
#include "support/wide_text.h"

namespace {

using test_support::Narrow;

std::vector<BYTE> Bytes(const std::string& bytes) { return std::vector<BYTE>(bytes.begin(), bytes.end()); }

TEST(StreamFactsTest, RunsTileFromZeroAndTheFirstBufferIsSniffedOnce) {
  StreamFacts facts;
  const std::vector<BYTE> ogg = Bytes(test_support::OggPage({30}));  // a header of 57
  const std::vector<BYTE> later = Bytes("OggS but not a first page");
  facts.Loaded(1000);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    facts.StartRun();
    EXPECT_EQ(facts.BytesReceived(), 0u);
    REFERENCE_TIME start = -1, end = -1;
    facts.TakeSample(ogg.data(), static_cast<DWORD>(ogg.size()), &start, &end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, static_cast<REFERENCE_TIME>(ogg.size()));
    facts.TakeSample(later.data(), static_cast<DWORD>(later.size()), &start, &end);
    EXPECT_EQ(start, static_cast<REFERENCE_TIME>(ogg.size()));
    EXPECT_EQ(facts.BytesReceived(), ogg.size() + later.size());
    ASSERT_NE(facts.ContentType(), nullptr);
    EXPECT_EQ(Narrow(facts.ContentType()), "audio/ogg");
    // The first run's header; a later run has a content type, and the rule gives 0.
    EXPECT_EQ(facts.HeaderLength(), run == 0 ? 57 : 0);
  }
  EXPECT_EQ(facts.Length(), 1000u);
}

TEST(StreamFactsTest, ALoadCountsAgainAndAFailedOneLeavesNoLength) {
  StreamFacts facts;
  facts.Loaded(500);
  facts.StartRun();
  const std::vector<BYTE> bytes = Bytes("ID3 not sniffed");
  REFERENCE_TIME start = 0, end = 0;
  facts.TakeSample(bytes.data(), static_cast<DWORD>(bytes.size()), &start, &end);
  EXPECT_EQ(facts.ContentType(), nullptr);
  EXPECT_EQ(facts.HeaderLength(), 0);
  facts.ClearLength();
  EXPECT_EQ(facts.Length(), 0u);
  EXPECT_EQ(facts.BytesReceived(), bytes.size());
  facts.Loaded(7);
  EXPECT_EQ(facts.BytesReceived(), 0u);
  EXPECT_EQ(facts.Length(), 7u);
}

TEST(StreamFactsTest, AContentTypeIsKeptPrintableAndSetOnce) {
  StreamFacts facts;
  facts.SetContentType(WSTR("audio/x\x1b[2J"));
  ASSERT_NE(facts.ContentType(), nullptr);
  EXPECT_EQ(Narrow(facts.ContentType()), "audio/x\\x1B[2J");
  facts.SetContentType(WSTR("audio/flac"));
  EXPECT_EQ(Narrow(facts.ContentType()), "audio/x\\x1B[2J");
}

}  // namespace
