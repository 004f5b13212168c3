// ICY metadata taken out of a station's stream, end to end against the fault station: the
// samples carry the audio alone, exactly, and their positions count it, whatever the
// interval and however the blocks fall across the server's writes and the filter's
// samples; each new title is kept with the position it starts at and posted once. Not
// asked for, the stream is the server's body byte for byte.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "radio_fixture.h"
#include "support/http_test_server.h"
#include "support/wide_text.h"

namespace test_support {
namespace {

struct MetadataCase {
  const char* name;
  IcyAnswer answer;                  // the one answer; then the connection closes
  bool asked = true;                 // the filter asks for metadata
  std::vector<std::string> titles;   // the titles the filter keeps, in order
  std::vector<ULONGLONG> positions;  // where each starts (an audio position)
};

void PrintTo(const MetadataCase& c, std::ostream* os) { *os << c.name; }

IcyAnswer Stream(std::size_t audio, std::uint32_t metaint, std::vector<std::string> blocks,
                 std::vector<std::size_t> writes = {}, int pause_ms = 0) {
  IcyAnswer answer;
  answer.audio = PatternBytes(audio, 7);
  answer.metaint = metaint;
  answer.blocks = std::move(blocks);
  answer.writes = std::move(writes);
  answer.write_pause_ms = pause_ms;
  return answer;
}

IcyAnswer Gone() {
  IcyAnswer answer;
  answer.status = 404;
  return answer;
}

std::string Title(const std::string& text) { return "StreamTitle='" + text + "';"; }

const std::vector<MetadataCase>& Cases() {
  static const std::vector<MetadataCase> cases = {
      {"IntervalOfOne", Stream(40, 1, {Title("A"), "", Title("B")}), true, {"A", "B"}, {1, 3}},
      {"Interval8191",
       Stream(30000, 8191, {Title("One"), Title("Two")}),
       true,
       {"One", "Two"},
       {8191, 16382}},
      {"Interval8192",
       Stream(30000, 8192, {Title("One"), Title("Two")}),
       true,
       {"One", "Two"},
       {8192, 16384}},
      {"Interval8193",
       Stream(30000, 8193, {Title("One"), Title("Two")}),
       true,
       {"One", "Two"},
       {8193, 16386}},
      {"Interval16000",
       Stream(50000, 16000, {Title("One"), "", Title("Three")}),
       true,
       {"One", "Three"},
       {16000, 48000}},
      // Writes of 1000 bytes, apart: every block lands across two of the filter's reads.
      {"BlockAcrossTwoReads",
       Stream(20000, 4090, {Title("Split across reads") + "StreamUrl='http://x/';", Title("B")}, {1000}, 5),
       true,
       {"Split across reads", "B"},
       {4090, 8180}},
      // The block starts two bytes before a sample's end and runs into the next sample.
      {"BlockAcrossASample",
       Stream(30000, 8190, {Title("Across the sample's end"), Title("Next")}),
       true,
       {"Across the sample's end", "Next"},
       {8190, 16380}},
      {"ZeroLengthBlocksOnly", Stream(20000, 1000, {}), true, {}, {}},
      {"TheSameTitleAgainIsNoNewOne",
       Stream(20000, 5000, {Title("Same"), Title("Same"), Title("Other")}),
       true,
       {"Same", "Other"},
       {5000, 15000}},
      {"QuotesAndSemicolonsInATitle",
       Stream(9000, 4000, {Title("Don't; stop") + "StreamUrl='u';"}),
       true,
       {"Don't; stop"},
       {4000}},
  };
  return cases;
}

class MetadataTest : public RadioFixture, public ::testing::WithParamInterface<MetadataCase> {};

TEST_P(MetadataTest, TheSamplesCarryTheAudioAloneAndTheTitlesAreKept) {
  const MetadataCase& c = GetParam();
  server_.SetAnswers({c.answer}, Gone());
  Start(c.asked, /*reconnect=*/false);
  ASSERT_TRUE(WaitForEnd(20000));
  EXPECT_TRUE(capture_->Bytes() == c.answer.audio)
      << capture_->Bytes().size() << " bytes of " << c.answer.audio.size();
  EXPECT_TRUE(capture_->PositionsTile());
  std::vector<std::string> titles;
  std::vector<ULONGLONG> positions;
  for (const KeptTitle& kept : Titles()) {
    titles.push_back(kept.title);
    positions.push_back(kept.position);
  }
  EXPECT_EQ(titles, c.titles);
  EXPECT_EQ(positions, c.positions);
  EXPECT_EQ(EventsOf(INETSOURCE_EC_TITLE).size(), c.titles.size());
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_TRUE(server_.Requests()[0].asked_metadata);
  ULONGLONG stream = 0;
  ULONGLONG body = 0;
  ASSERT_EQ(info_->GetCounts(&stream, &body), S_OK);
  EXPECT_EQ(stream, c.answer.audio.size());
  EXPECT_EQ(body, IcyAnswer::Interleave(c.answer.audio, c.answer.metaint, c.answer.blocks).size());
  HRESULT failure = E_FAIL;
  EXPECT_EQ(State(&failure), INETSOURCE_STATE_ENDED);
}

INSTANTIATE_TEST_SUITE_P(Blocks, MetadataTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<MetadataCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(RadioFixture, NotAskedForTheStreamIsTheServersBodyByteForByte) {
  // A server that interleaves metadata it was not asked for: nothing is taken out.
  IcyAnswer answer = Stream(20000, 4000, {Title("Kept in")});
  answer.always_metadata = true;
  server_.SetAnswers({answer}, Gone());
  Start(/*metadata=*/false, /*reconnect=*/false);
  ASSERT_TRUE(WaitForEnd(20000));
  EXPECT_TRUE(capture_->Bytes() == IcyAnswer::Interleave(answer.audio, 4000, answer.blocks));
  EXPECT_FALSE(server_.Requests()[0].asked_metadata);
  EXPECT_TRUE(Titles().empty());
}

TEST_F(RadioFixture, TheStationsFieldsAndTheServersTypeAreReadable) {
  server_.SetAnswers({Stream(1000, 0, {})}, Gone());
  Start(/*metadata=*/true, /*reconnect=*/false);
  ASSERT_TRUE(WaitForEnd(20000));
  const std::pair<INETSOURCE_TEXT, std::string> expected[] = {{INETSOURCE_TEXT_CONTENT_TYPE, "audio/mpeg"},
                                                              {INETSOURCE_TEXT_STATION_NAME, "Fault Station"},
                                                              {INETSOURCE_TEXT_BITRATE, "128"}};
  for (const auto& [which, text] : expected) {
    LPWSTR got = nullptr;
    EXPECT_EQ(info_->GetText(which, &got), S_OK) << which;
    EXPECT_EQ(Narrow(got), text);
    CoTaskMemFree(got);
  }
  LPWSTR none = reinterpret_cast<LPWSTR>(1);
  EXPECT_EQ(info_->GetText(INETSOURCE_TEXT_GENRE, &none), S_FALSE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(info_->GetText(static_cast<INETSOURCE_TEXT>(99), &none), E_INVALIDARG);
  // The sniffer found nothing in these bytes: the old interface says so, as before.
  IInternetSourceInfo* old = nullptr;
  ASSERT_EQ(filter_->QueryInterface(IID_IInternetSourceInfo, reinterpret_cast<void**>(&old)), S_OK);
  EXPECT_EQ(old->GetContentType(&none), E_FAIL);
  old->Release();
}

}  // namespace
}  // namespace test_support
