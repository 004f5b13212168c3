// The host's hold on a running transfer, from its own thread while the worker reads:
// AbortOperation ends it at once with what was read (before the run and between resume
// attempts too), Stop keeps the bytes a waiting read had for the next run, Stop cuts a
// resume's back-off short, and QueryProgress follows what the pin got.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/transfer_fixture.h"

namespace test_support {
namespace {

using Clock = std::chrono::steady_clock;

// Only a hang fails: the figures are the stop benchmark's.
constexpr int kHangMs = 2000;
constexpr auto kHang = std::chrono::milliseconds(kHangMs);
constexpr std::size_t kFileSize = 100000;
constexpr std::size_t kFirst = 20000;  // sent before the server goes quiet

const std::string& File() {
  static const std::string file = PatternBytes(kFileSize, 51);
  return file;
}

// The file's answer broken off after `count` bytes of its body, with a close.
Answer Cut(std::size_t count) { return Answer().PartHead(RangedFile{File()}).PartBytes(count).Close(); }

// Broken off after 30000 bytes, and each resume before its first byte: five attempts in
// a row that bring nothing, then (a sixth, never reached) the rest.
Route AttemptsThatFail() {
  return Route(Cut(30000))
      .Then(Cut(0))
      .Then(Cut(0))
      .Then(Cut(0))
      .Then(Cut(0))
      .Then(Cut(0))
      .Then(Answer::Part(RangedFile{File()}));
}

class ControlTest : public TransferFixture {
 protected:
  // Runs /f until the pin has `bytes`, then lets the worker settle into its wait.
  void StartAndWaitFor(std::size_t bytes) {
    ASSERT_EQ(Load(server_.Url("/f")), S_OK);
    ASSERT_EQ(Connect(), S_OK);
    ASSERT_EQ(Run(), S_OK);
    ASSERT_TRUE(capture_->WaitForBytes(bytes, 10000)) << capture_->ByteCount() << " bytes";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }

  // Waits (up to 20 s) until /f has had `count` range requests.
  void WaitForResumes(std::size_t count) {
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Resumes("/f").size() < count && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(Resumes("/f").size(), count);
  }
};

TEST_F(ControlTest, AbortOperationSendsWhatWasReadThenEndsTheStreamWithoutAnAbortEvent) {
  EXPECT_EQ(AbortOperation(), S_FALSE);  // nothing open yet
  server_.Handle("/f", Answer::LengthHead(kFileSize).Bytes(File().substr(0, kFirst)).Stall());
  StartAndWaitFor(2 * kSample);
  EXPECT_EQ(AbortOperation(), S_OK);
  EXPECT_TRUE(capture_->WaitForEndOfStream(5000)) << "no end of stream";
  EXPECT_EQ(Stop(), S_OK);
  // The tail held by the waiting read came in a last sample.
  EXPECT_TRUE(capture_->Bytes() == File().substr(0, kFirst)) << capture_->Bytes().size() << " bytes";
  EXPECT_TRUE(capture_->PositionsTile());
  EXPECT_EQ(capture_->EndOfStreamCount(), 1);
  EXPECT_EQ(Aborts(), std::vector<HRESULT>{});
  EXPECT_EQ(AbortOperation(), S_FALSE);  // the request is closed
}

TEST_F(ControlTest, AbortOperationBeforeTheRunEndsTheStreamAtOnce) {
  server_.Handle("/f", Answer::File(File()));
  ASSERT_EQ(Load(server_.Url("/f")), S_OK);
  ASSERT_EQ(Connect(), S_OK);
  EXPECT_EQ(AbortOperation(), S_OK);
  ASSERT_EQ(Run(), S_OK);
  EXPECT_TRUE(capture_->WaitForEndOfStream(kHangMs)) << "no end of stream";
  EXPECT_EQ(Stop(), S_OK);
  EXPECT_EQ(capture_->ByteCount(), 0u);
  EXPECT_EQ(Aborts(), std::vector<HRESULT>{});
  EXPECT_EQ(AbortOperation(), S_FALSE);
}

TEST_F(ControlTest, AbortOperationBetweenResumeAttemptsEndsTheStreamThere) {
  server_.Handle("/f", AttemptsThatFail());
  ASSERT_EQ(Load(server_.Url("/f")), S_OK);
  ASSERT_EQ(Connect(), S_OK);
  ASSERT_EQ(Run(), S_OK);
  WaitForResumes(2);
  EXPECT_EQ(AbortOperation(), S_OK);
  EXPECT_TRUE(capture_->WaitForEndOfStream(kHangMs)) << "no end of stream";
  std::size_t asked = Resumes("/f").size();
  EXPECT_EQ(Stop(), S_OK);
  EXPECT_TRUE(capture_->Bytes() == File().substr(0, 30000)) << capture_->Bytes().size() << " bytes";
  EXPECT_EQ(Aborts(), std::vector<HRESULT>{});
  EXPECT_LE(asked, 3u);  // the attempt being waited for, at most, and none after
}

TEST_F(ControlTest, QueryProgressCountsWhatThePinGotAgainstTheWholeLength) {
  server_.Handle("/f", Answer::LengthHead(kFileSize).Bytes(File().substr(0, kFirst)).Stall());
  StartAndWaitFor(2 * kSample);
  LONGLONG total = -1;
  LONGLONG current = -1;
  Progress(&total, &current);
  EXPECT_EQ(total, static_cast<LONGLONG>(kFileSize));
  EXPECT_EQ(current, static_cast<LONGLONG>(capture_->ByteCount()));
  EXPECT_EQ(TotalLength(), kFileSize);
  EXPECT_EQ(Stop(), S_OK);
}

TEST_F(ControlTest, StopDuringAWaitingReadKeepsItsBytesForTheNextRun) {
  server_.Handle(
      "/f",
      Answer::LengthHead(kFileSize).Bytes(File().substr(0, kFirst)).Pause(1500).Bytes(File().substr(kFirst)));
  StartAndWaitFor(2 * kSample);
  ASSERT_EQ(Stop(), S_OK);
  const std::string first = capture_->Bytes();
  EXPECT_TRUE(capture_->PositionsTile());
  capture_->ClearCapture();
  ASSERT_EQ(Run(), S_OK);
  EXPECT_TRUE(capture_->WaitForEndOfStream(10000)) << "no end of stream";
  EXPECT_EQ(Stop(), S_OK);
  // Positions start at 0 again; together the two runs are the file, nothing lost.
  EXPECT_TRUE(capture_->PositionsTile());
  EXPECT_TRUE(first + capture_->Bytes() == File())
      << first.size() << " + " << capture_->Bytes().size() << " bytes";
  EXPECT_EQ(Aborts(), std::vector<HRESULT>{});
  // The progress counts this run's bytes.
  LONGLONG total = -1;
  LONGLONG current = -1;
  Progress(&total, &current);
  EXPECT_EQ(current, static_cast<LONGLONG>(capture_->ByteCount()));
}

TEST_F(ControlTest, StopAndRunDuringAResumedAnswerLoseNothing) {
  // The first answer breaks at 30000; the resumed one pauses 50000 bytes in (at 80000).
  server_.Handle(
      "/f",
      Route(Cut(30000)).Then(Answer().PartHead(RangedFile{File()}).PartBytes(50000).Pause(1500).PartBytes()));
  StartAndWaitFor(9 * kSample);
  ASSERT_EQ(Stop(), S_OK);
  const std::string first = capture_->Bytes();
  capture_->ClearCapture();
  ASSERT_EQ(Run(), S_OK);
  EXPECT_TRUE(capture_->WaitForEndOfStream(10000)) << "no end of stream";
  EXPECT_EQ(Stop(), S_OK);
  EXPECT_TRUE(capture_->PositionsTile());
  EXPECT_TRUE(first + capture_->Bytes() == File())
      << first.size() << " + " << capture_->Bytes().size() << " bytes";
  EXPECT_EQ(Aborts(), std::vector<HRESULT>{});
  EXPECT_EQ(Resumes("/f").size(), 1u);
}

TEST_F(ControlTest, StopCutsTheBackOffBetweenResumeAttemptsShort) {
  server_.Handle("/f", AttemptsThatFail());
  ASSERT_EQ(Load(server_.Url("/f")), S_OK);
  ASSERT_EQ(Connect(), S_OK);
  ASSERT_EQ(Run(), S_OK);
  // After the fourth failed attempt the filter waits at least 2 s before the next.
  WaitForResumes(4);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto start = Clock::now();
  EXPECT_EQ(Stop(), S_OK);
  EXPECT_LT(Clock::now() - start, kHang * 3 / 4);
  FILTER_STATE state;
  EXPECT_EQ(filter_->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);
  EXPECT_TRUE(capture_->PositionsTile());
  start = Clock::now();
  ReleaseFilter();
  EXPECT_LT(Clock::now() - start, kHang);
}

}  // namespace
}  // namespace test_support
