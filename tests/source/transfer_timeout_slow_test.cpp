// The 30 s receive time-out, waited out for real (label "slow": each case takes 30-45 s).
// It counts only while the worker waits for the network: silence mid-body breaks the
// transfer (resumed where the server allows it), while a body trickling a byte every 2 s
// and a downstream filter that holds the worker for longer run to their end; Load of a
// server whose head is not in by then, however it paces it, says "timed out".
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/transfer_fixture.h"

namespace test_support {
namespace {

constexpr int kReceiveTimeoutMs = 30000;
constexpr int kBoundMs = 120000;  // any case that has not ended by then hung

struct TimeoutCase {
  const char* name;
  Route route;         // served on /f
  std::string body;    // the whole body
  HRESULT abort;       // param1 of the EC_ERRORABORT expected, or kNone (then `body` arrives whole)
  std::size_t silent;  // with an abort: the bytes sent before the silence
  int hold_ms;         // > 0: the pin's first Receive holds the worker this long
  std::size_t resumes;
};

void PrintTo(const TimeoutCase& c, std::ostream* os) { *os << c.name; }

const std::vector<TimeoutCase>& Cases() {
  static const std::string file = PatternBytes(100000, 61);
  static const std::string large = PatternBytes(4 * 1024 * 1024, 62);
  static const std::string trickle = PatternBytes(20, 63);  // 40 s at a byte every 2 s
  // Silent after 20000 bytes, until the client closes; the resume gets the rest.
  const Route resumable = Route(Answer().PartHead(RangedFile{file}).PartBytes(20000).Stall())
                              .Then(Answer::Part(RangedFile{file}));
  static const std::vector<TimeoutCase> cases = {
      {"SilenceMidBody", Answer::LengthHead(file.size()).Bytes(file.substr(0, 20000)).Stall(), file, kTimeout,
       20000, 0, 0},
      {"SilenceMidBodyResumed", resumable, file, kNone, 0, 0, 1},
      {"ByteEveryTwoSeconds", Answer::LengthHead(trickle.size()).Drip(trickle, 2000), trickle, kNone, 0, 0,
       0},
      {"DownstreamHoldsTheWorker", Answer::File(large), large, kNone, 0, kReceiveTimeoutMs + 5000, 0},
  };
  return cases;
}

class ReceiveTimeoutTest : public TransferFixture, public ::testing::WithParamInterface<TimeoutCase> {
 protected:
  void SetUp() override {
    TransferFixture::SetUp();
    if (HasFatalFailure() || GetParam().hold_ms <= 0) return;
    HoldFirstSample(GetParam().hold_ms);
  }
};

TEST_P(ReceiveTimeoutTest, CountsOnlyWhileTheWorkerWaitsForTheNetwork) {
  const TimeoutCase& c = GetParam();
  server_.Handle("/f", c.route);
  RunToEnd(server_.Url("/f"), kBoundMs);
  const std::string got = capture_->Bytes();
  EXPECT_TRUE(capture_->PositionsTile());
  if (c.abort == kNone) {
    EXPECT_TRUE(got == c.body) << got.size() << " of " << c.body.size() << " bytes";
    EXPECT_EQ(Aborts(), std::vector<HRESULT>{});
  } else {
    EXPECT_LE(got.size(), c.silent);
    EXPECT_GE(got.size(), c.silent - c.silent % kSample);
    EXPECT_TRUE(got == c.body.substr(0, got.size()));
    EXPECT_EQ(Aborts(), std::vector<HRESULT>{c.abort});
  }
  EXPECT_EQ(Resumes("/f").size(), c.resumes);
}

INSTANTIATE_TEST_SUITE_P(Transfers, ReceiveTimeoutTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TimeoutCase>& info) { return info.param.name; });

// Servers whose head is not complete within the receive time-out, however they pace it.
struct HeadCase {
  const char* name;
  Route route;
};

void PrintTo(const HeadCase& c, std::ostream* os) { *os << c.name; }

class HeadTimeoutTest : public TransferFixture, public ::testing::WithParamInterface<HeadCase> {};

TEST_P(HeadTimeoutTest, LoadTimesOut) {
  server_.Handle("/h", GetParam().route);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Load(server_.Url("/h")), E_FAIL);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kReceiveTimeoutMs + 15000));
  EXPECT_EQ(ErrorDescription(), "timed out");
}

INSTANTIATE_TEST_SUITE_P(
    Heads, HeadTimeoutTest,
    ::testing::Values(HeadCase{"NeverAnswers", Answer().Stall()},
                      // A field every half second: each well within the time-out.
                      HeadCase{"FieldsDripForever",
                               Answer().Drip("HTTP/1.1 200 OK\r\n", 40).Repeat("X-More: yes\r\n", 40)}),
    [](const ::testing::TestParamInfo<HeadCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace test_support
