/*
 * Times the calls a test makes on the filter and compares the process's thread count before and
 * after. SetUp takes the baseline, the timed calls measure on a steady clock, and TearDown
 * releases a filter that is still held before it counts again. The limits are EXPECT checks, so a
 * slow call fails the test but its time is still returned.
 */
#include "support/hostile_fixture.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "framework/com_object.h"
#include "support/process_resources.h"

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int WaitForThreadCount(int threads) {
  auto deadline = Clock::now() + std::chrono::seconds(2);
  int now = ThreadCount();
  while (now != threads && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    now = ThreadCount();
  }
  // The last count is returned even after the deadline, so the caller's check can show the actual
  // number.
  return now;
}

void HostileFixture::SetUp() {
  SourceFixture::SetUp();
  // Taken after the base SetUp, so threads it leaves running belong to the baseline; TearDown
  // therefore counts before the base TearDown.
  threads_before_ = ThreadCount();
}

void HostileFixture::TearDown() {
  if (filter_ != nullptr) TimedRelease();
  // The server's connection threads end when the client's connections close.
  EXPECT_EQ(WaitForThreadCount(threads_before_), threads_before_) << "threads left behind";
  SourceFixture::TearDown();
}

HRESULT HostileFixture::TimedLoad(const std::string& url, double* ms) {
  auto start = Clock::now();
  HRESULT hr = Load(url);
  *ms = MillisecondsSince(start);
  return hr;
}

double HostileFixture::TimedStop() {
  auto start = Clock::now();
  EXPECT_EQ(Stop(), S_OK);
  double ms = MillisecondsSince(start);
  EXPECT_LT(ms, kHangMs) << "Stop hung";
  return ms;
}

double HostileFixture::TimedRelease() {
  auto start = Clock::now();
  ReleaseFilter();
  double ms = MillisecondsSince(start);
  EXPECT_LT(ms, kHangMs) << "release hung";
  EXPECT_EQ(ActiveObjectCount, 0) << "objects of the library left alive";
  return ms;
}

void HostileFixture::Record(const std::string& name, double load_ms, double stop_ms, double release_ms) {
  std::printf("[hostile] %-38s load=%8.1f ms  stop=%6.2f ms  release=%6.2f ms  bytes=%zu\n", name.c_str(),
              load_ms, stop_ms, release_ms, capture_->Bytes().size());
}

}  // namespace test_support
