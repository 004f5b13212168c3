// Reconnecting a live stream, end to end against the fault station: a stream without a
// length that ends or breaks is opened again with a back-off that doubles from 0.5 s, a
// 404 or 503 while the mount is away counting as an attempt; positions go on, the first
// sample after the gap is marked, and the drop and the return are posted. A bounded count
// of attempts ends in a failure, said before the end of the stream; Stop and
// AbortOperation cut a back-off wait short.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "radio_fixture.h"
#include "support/http_test_server.h"

namespace test_support {
namespace {

using Clock = std::chrono::steady_clock;

IcyAnswer Live(std::size_t audio, unsigned seed, IcyAnswer::Ending ending = IcyAnswer::Ending::kClose) {
  IcyAnswer answer;
  answer.audio = PatternBytes(audio, seed);
  answer.ending = ending;
  return answer;
}

IcyAnswer Away(int status) {
  IcyAnswer answer;
  answer.status = status;
  answer.reason_text = "the mount is away";
  return answer;
}

double SecondsBetween(const IcyRequest& a, const IcyRequest& b) {
  return std::chrono::duration<double>(b.received - a.received).count();
}

constexpr HRESULT kCutShort = HRESULT_FROM_WIN32(ERROR_INTERNET_CONNECTION_ABORTED);

TEST_F(RadioFixture, AStreamThatEndsIsOpenedAgainWithABackOffAndGoesOn) {
  const IcyAnswer first = Live(30000, 3);
  // Whole samples of it, as a live stream fills each before it goes (the server then falls silent).
  const IcyAnswer second = Live(2 * 8192, 4, IcyAnswer::Ending::kStall);
  server_.SetAnswers({first, Away(503), Away(404), second}, Away(404));
  Start(/*metadata=*/false, /*reconnect=*/true);
  ASSERT_TRUE(WaitForEvent(INETSOURCE_EC_STREAM_RESUMED, 1, 20000));
  ASSERT_TRUE(capture_->WaitForBytes(first.audio.size() + second.audio.size(), 10000));
  ASSERT_EQ(progress_->AbortOperation(), S_OK);
  ASSERT_TRUE(WaitForEnd(5000));

  EXPECT_TRUE(capture_->Bytes() == first.audio + second.audio);
  EXPECT_TRUE(capture_->PositionsTile());
  EXPECT_EQ(capture_->Discontinuities(), std::vector<REFERENCE_TIME>{30000});
  const std::vector<IcyRequest> requests = server_.Requests();
  ASSERT_GE(requests.size(), 4u);
  // Waits of 0.5, 1 and 2 s before the attempts (the first right after the drop).
  EXPECT_GE(SecondsBetween(requests[0], requests[1]), 0.45);
  EXPECT_GE(SecondsBetween(requests[1], requests[2]), 0.95);
  EXPECT_GE(SecondsBetween(requests[2], requests[3]), 1.95);
  ASSERT_EQ(EventsOf(INETSOURCE_EC_STREAM_DROPPED).size(), 1u);
  EXPECT_EQ(EventsOf(INETSOURCE_EC_STREAM_DROPPED)[0].param1, S_OK);  // the server ended it
  const PostedEvent resumed = EventsOf(INETSOURCE_EC_STREAM_RESUMED)[0];
  EXPECT_GE(resumed.param1, 3450);  // the gap, in milliseconds
  EXPECT_EQ(resumed.param2, 3);     // attempts
  ULONG count = 0;
  ULONGLONG gap_ms = 0;
  ASSERT_EQ(info_->GetReconnects(&count, &gap_ms), S_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(gap_ms, static_cast<ULONGLONG>(resumed.param1));
  HRESULT failure = E_FAIL;
  EXPECT_EQ(State(&failure), INETSOURCE_STATE_ABORTED);
  EXPECT_TRUE(EventsOf(EC_ERRORABORT).empty());
}

TEST_F(RadioFixture, ABoundedCountOfAttemptsEndsInAFailureSaidBeforeTheEnd) {
  const IcyAnswer only = Live(10000, 5, IcyAnswer::Ending::kReset);
  server_.SetAnswers({only}, Away(503));
  Start(/*metadata=*/false, /*reconnect=*/true, /*max_attempts=*/2);
  ASSERT_TRUE(WaitForEnd(20000));
  HRESULT failure = S_OK;
  EXPECT_EQ(State(&failure), INETSOURCE_STATE_FAILED);
  EXPECT_TRUE(failure == HRESULT_FROM_WIN32(ERROR_INTERNET_CONNECTION_RESET) || failure == kCutShort)
      << std::hex << failure;
  EXPECT_EQ(server_.Requests().size(), 3u);  // the stream and two attempts
  ASSERT_TRUE(WaitForEvent(EC_ERRORABORT, 1, 5000));
  EXPECT_EQ(EventsOf(EC_ERRORABORT)[0].param1, failure);
  EXPECT_TRUE(capture_->Bytes() == only.audio);
}

TEST_F(RadioFixture, ABlockCutByABreakIsDroppedAndTheNextAnswerStartsItsOwn) {
  IcyAnswer first = Live(12000, 6);
  first.metaint = 5000;
  first.blocks = {"StreamTitle='Before';", "StreamTitle='Cut off in the middle of its block';"};
  // The body ends inside the second block: its length byte and 10 of its bytes came.
  first.cut_after = 5000 + 1 + 32 + 5000 + 1 + 10;
  IcyAnswer second = Live(11000, 8);
  second.metaint = 4000;
  second.blocks = {"StreamTitle='After';"};
  server_.SetAnswers({first, second}, Away(404));
  Start(/*metadata=*/true, /*reconnect=*/true);
  ASSERT_TRUE(WaitForEvent(INETSOURCE_EC_STREAM_RESUMED, 1, 20000));
  ASSERT_TRUE(capture_->WaitForBytes(10000 + 11000, 10000));
  ASSERT_EQ(progress_->AbortOperation(), S_OK);
  ASSERT_TRUE(WaitForEnd(5000));
  EXPECT_TRUE(capture_->Bytes() == first.audio.substr(0, 10000) + second.audio);
  EXPECT_EQ(capture_->Discontinuities(), std::vector<REFERENCE_TIME>{10000});
  const std::vector<KeptTitle> titles = Titles();
  ASSERT_EQ(titles.size(), 2u);
  EXPECT_EQ(titles[0].title, "Before");
  EXPECT_EQ(titles[0].position, 5000u);
  EXPECT_EQ(titles[1].title, "After");
  EXPECT_EQ(titles[1].position, 10000u + 4000u);
  EXPECT_TRUE(server_.Requests()[1].asked_metadata);
}

// A stop or an abort while the filter waits out its back-off.
enum class CutBy { kStop, kAbort };

class BackOffCutTest : public RadioFixture, public ::testing::WithParamInterface<CutBy> {};

TEST_P(BackOffCutTest, AWaitBeforeAnAttemptIsCutShort) {
  const IcyAnswer first = Live(9000, 9);
  const IcyAnswer later = Live(7000, 10);
  // Away long enough that the filter is in a wait of 2 s when it is cut.
  server_.SetAnswers({first, Away(503), Away(503), later}, Away(404));
  Start(/*metadata=*/false, /*reconnect=*/true);
  ASSERT_TRUE(WaitForEvent(INETSOURCE_EC_STREAM_DROPPED, 1, 10000));
  while (server_.Requests().size() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // inside the 2 s wait
  const Clock::time_point asked = Clock::now();
  if (GetParam() == CutBy::kStop) {
    ASSERT_EQ(filter_->Stop(), S_OK);
  } else {
    ASSERT_EQ(progress_->AbortOperation(), S_OK);
    ASSERT_TRUE(WaitForEnd(1000));
  }
  const double took = std::chrono::duration<double>(Clock::now() - asked).count();
  EXPECT_LT(took, 0.1) << "the back-off wait was not cut short";
  EXPECT_EQ(server_.Requests().size(), 3u);
  HRESULT failure = E_FAIL;
  if (GetParam() == CutBy::kAbort) {
    EXPECT_EQ(State(&failure), INETSOURCE_STATE_ABORTED);
    EXPECT_TRUE(capture_->Bytes() == first.audio);
    return;
  }
  // Stopped, the stream is still being reconnected: running again goes on with it.
  EXPECT_EQ(State(&failure), INETSOURCE_STATE_RECONNECTING);
  capture_->ClearCapture();
  ASSERT_EQ(filter_->Run(0), S_OK);
  ASSERT_TRUE(capture_->WaitForBytes(later.audio.size(), 10000));
  EXPECT_TRUE(capture_->Bytes() == later.audio);
}

INSTANTIATE_TEST_SUITE_P(Waits, BackOffCutTest, ::testing::Values(CutBy::kStop, CutBy::kAbort),
                         [](const ::testing::TestParamInfo<CutBy>& info) {
                           return std::string(info.param == CutBy::kStop ? "Stop" : "AbortOperation");
                         });

}  // namespace
}  // namespace test_support
