// The fixture of the radio tests: the internet source filter driven without a graph
// manager, as a radio host sets it up (IInternetSourceInfo2's options before Load),
// against the station of icy_test_server.h, into a capture pin that also notes which
// samples are marked as discontinuities. The graph records the filter's events.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "inetsource/inetsource.h"
#include "support/capture_pin.h"
#include "support/icy_test_server.h"
#include "support/scripted_graph.h"

namespace test_support {

// A capture pin that notes the start of every sample marked as a discontinuity.
class MarkingPin : public CapturePin {
 public:
  HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
  std::vector<REFERENCE_TIME> Discontinuities();

 private:
  std::mutex marks_mutex_;             // guards marks_
  std::vector<REFERENCE_TIME> marks_;  // the marked samples' starts, in order
};

// One title as the filter keeps it.
struct KeptTitle {
  std::string title;
  std::string url;
  ULONGLONG position;
};

class RadioFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Options, Load, connect and run (each must succeed).
  void Start(bool metadata, bool reconnect, ULONG max_attempts = 0);
  // Waits up to `ms` for the end of the stream.
  bool WaitForEnd(int ms) { return capture_->WaitForEndOfStream(ms); }
  // Waits up to `ms` for the `count`-th event of that code; false when it did not come.
  bool WaitForEvent(LONG code, std::size_t count, int ms);
  std::vector<PostedEvent> EventsOf(LONG code);
  // Every title the filter still keeps, in order.
  std::vector<KeptTitle> Titles();
  INETSOURCE_STATE State(HRESULT* failure);

  IcyTestServer server_;
  IBaseFilter* filter_ = nullptr;         // the fixture's reference
  IInternetSourceInfo2* info_ = nullptr;  // same object
  IAMOpenProgress* progress_ = nullptr;   // same object
  IPin* output_ = nullptr;                // the filter's pin
  MarkingPin* capture_ = nullptr;         // downstream
  ScriptedGraph graph_{Lifetime::kTestOwned};
};

}  // namespace test_support
