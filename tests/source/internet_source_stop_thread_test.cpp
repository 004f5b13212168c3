// Stopping and releasing the internet source filter whatever the server does: the
// worker may be blocked in a network read, and Stop must not wait for the server.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/source_fixture.h"

namespace test_support {
namespace {

using Clock = std::chrono::steady_clock;

// Only a hang fails: the figures themselves are measured by the stop benchmark.
constexpr auto kHang = std::chrono::seconds(2);

struct StallCase {
  const char* name;
  Route route;
};

// The case's name, in test names and failure messages.
void PrintTo(const StallCase& c, std::ostream* os) { *os << c.name; }

std::vector<StallCase> StallCases() {
  return {
      {"SilentAfterHeaders", Answer::LengthHead(1000000).Bytes("").Stall()},
      {"SilentAfterAFewBytes", Answer::LengthHead(1000000).Bytes("abc").Stall()},
      {"OneByteEveryFiftyMs", Answer::LengthHead(100000).Drip(PatternBytes(100000, 2), 50)},
      {"Streaming", Answer::File(PatternBytes(32 * 1024 * 1024, 3))},
  };
}

class StopTest : public SourceFixture, public ::testing::WithParamInterface<StallCase> {
 protected:
  // Starts the stream and gives the worker time to block in its read.
  void StartStalled() {
    server_.Handle("/s", GetParam().route);
    ASSERT_EQ(Load(server_.Url("/s")), S_OK);
    ASSERT_EQ(Connect(), S_OK);
    ASSERT_EQ(Run(), S_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
};

TEST_P(StopTest, StopReturnsWithoutWaitingForTheServer) {
  StartStalled();
  auto start = Clock::now();
  EXPECT_EQ(Stop(), S_OK);
  EXPECT_LT(Clock::now() - start, kHang);
  FILTER_STATE state;
  EXPECT_EQ(filter_->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);
  // What arrived is a prefix of the body, and a new run ends or continues cleanly.
  EXPECT_TRUE(capture_->PositionsTile());
  ASSERT_EQ(Run(), S_OK);
  start = Clock::now();
  EXPECT_EQ(Stop(), S_OK);
  EXPECT_LT(Clock::now() - start, kHang);
}

TEST_P(StopTest, ReleasingARunningFilterStopsIt) {
  StartStalled();
  // The downstream side lets go of the pin; the filter's side of the connection is
  // still made, and the filter goes with its last reference.
  capture_->Disconnect();
  output_->Release();
  info_->Release();
  file_source_->Release();
  IBaseFilter* filter = filter_;
  filter_ = nullptr;
  auto start = Clock::now();
  filter->Release();
  EXPECT_LT(Clock::now() - start, kHang);
  EXPECT_EQ(ActiveObjectCount, 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, StopTest, ::testing::ValuesIn(StallCases()),
                         [](const ::testing::TestParamInfo<StallCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(SourceFixture, AStreamStoppedWhileWaitingForDataGoesOnInTheNextRun) {
  // The stop ends the wait, not the response: the next run carries on with the body.
  const std::string body = PatternBytes(30, 7);
  server_.Handle("/s", Answer::LengthHead(body.size()).Drip(body, 40));
  ASSERT_EQ(Load(server_.Url("/s")), S_OK);
  ASSERT_EQ(Connect(), S_OK);
  ASSERT_EQ(Run(), S_OK);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(Stop(), S_OK);
  capture_->ClearCapture();
  ASSERT_EQ(Run(), S_OK);
  EXPECT_TRUE(capture_->WaitForEndOfStream(5000));
  EXPECT_EQ(Stop(), S_OK);
  // The bytes the stopped fill had read come first: nothing is lost across the stop,
  // and positions start again at 0.
  EXPECT_EQ(capture_->Bytes(), body);
  EXPECT_TRUE(capture_->PositionsTile());
}

TEST_F(SourceFixture, ALoadWaitingForTheServerDoesNotHoldUpOtherCalls) {
  server_.Handle("/silent", Answer().Stall());
  std::thread loader([this] { Load(server_.Url("/silent")); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto start = Clock::now();
  IAMOpenProgress* progress = nullptr;
  EXPECT_EQ(filter_->QueryInterface(IID_IAMOpenProgress, reinterpret_cast<void**>(&progress)), S_OK);
  progress->Release();
  LPOLESTR url = nullptr;
  EXPECT_EQ(file_source_->GetCurFile(&url, nullptr), S_OK);
  EXPECT_EQ(Narrow(url), server_.Url("/silent"));
  CoTaskMemFree(url);
  EXPECT_EQ(Stop(), S_OK);
  EXPECT_LT(Clock::now() - start, kHang);
  // The server gives up; the load ends and the filter is usable again.
  server_.Stop();
  loader.join();
}

}  // namespace
}  // namespace test_support
