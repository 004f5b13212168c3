// The stream pin's worker: the command loop, the buffer loop with a scripted
// FillSample, and stopping it while it streams or waits for a sample.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/scripted_graph.h"
#include "support/scripted_pins.h"
#include "support/test_filters.h"

namespace {

using test_support::CallLog;
using test_support::Lifetime;
using test_support::PinScript;
using test_support::PostedEvent;
using test_support::ScriptedAllocator;
using test_support::ScriptedDownstreamPin;
using test_support::ScriptedGraph;
using test_support::TestSourceFilter;
using test_support::TestStreamPin;
using ::testing::ElementsAre;

// Generous: a wait this long means the worker hangs.
constexpr int kHangMs = 5000;

// Waits until the condition holds; false after kHangMs.
template <typename Condition>
bool Eventually(Condition condition) {
  // The steady clock keeps the deadline unaffected by changes to the system time.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangMs);
  // The condition is tested before the deadline, so one that already holds returns at once. It
  // runs on the test thread while the worker changes what it reads, so it should read only atomics
  // or locked state.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class StreamingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    filter_ = TestSourceFilter::Create();
    graph_ = new ScriptedGraph(Lifetime::kHeap, &log_);
    ASSERT_EQ(filter_->JoinFilterGraph(graph_, WSTR("streaming")), S_OK);
    PinScript script;
    script.log = &log_;
    script.check_type = [](const AM_MEDIA_TYPE&) { return S_OK; };
    // Preset to a failure, so a constructor that never reports its result fails the assertion
    // below.
    HRESULT hr = E_FAIL;
    pin_ = new TestStreamPin(&hr, filter_, script);
    ASSERT_EQ(hr, S_OK);
    peer_ = new ScriptedDownstreamPin(&log_);
    allocator_ = new ScriptedAllocator(&log_, 4);
    peer_->own_allocator = allocator_;
    // This second reference belongs to the peer; the fixture keeps the first and gives it back in
    // TearDown.
    allocator_->AddRef();
  }

  void TearDown() override {
    // A test that releases the filter itself sets filter_ to null. pin_ dangles from then on, so
    // everything that touches it stays inside this branch.
    if (filter_ != nullptr) {
      // Stopping comes first, so that no worker is still delivering to the peer while the two ends
      // are disconnected.
      EXPECT_EQ(filter_->Stop(), S_OK);
      if (pin_->IsConnected()) pin_->Disconnect();
      peer_->Disconnect();
      filter_->JoinFilterGraph(nullptr, nullptr);
      filter_->Release();
    }
    // Samples kept through hold_samples must go back while the allocator still exists, and before
    // its faults are read.
    peer_->ReleaseHeld();
    EXPECT_EQ(allocator_->faults.load(), 0);  // no sample released twice
    peer_->Release();
    allocator_->Release();
    graph_->Release();
  }

  void Connect() {
    AM_MEDIA_TYPE type;
    ResetMediaType(&type);
    type.majortype = MEDIATYPE_Stream;
    type.formattype = FORMAT_None;
    ASSERT_EQ(pin_->PinInterface()->Connect(peer_, &type), S_OK);
    // Drops what connecting logged, so the call lists the tests compare begin with streaming.
    log_.Clear();
  }

  // FillSample: tags the sample with its number; a sample for the first count, then last.
  void FillThen(int count, FillResult last) {
    pin_->script.fill = [count, last](IMediaSample* sample, int n) {
      if (n >= count) return last;
      static_cast<test_support::ScriptedSample*>(sample)->tag = n;
      REFERENCE_TIME start = n, end = n + 1;
      sample->SetTime(&start, &end);
      return FillResult::Sample();
    };
  }

  std::vector<std::string> WithoutCommitCalls() {
    std::vector<std::string> calls;
    for (const std::string& call : log_.Calls()) {
      if (call != "Commit" && call != "Decommit") calls.push_back(call);
    }
    return calls;
  }

  CallLog log_;
  TestSourceFilter* filter_ = nullptr;
  ScriptedGraph* graph_ = nullptr;
  // Not owned: the pin goes away with the filter, so it must not be used after the last release of
  // filter_.
  TestStreamPin* pin_ = nullptr;
  ScriptedDownstreamPin* peer_ = nullptr;
  ScriptedAllocator* allocator_ = nullptr;
};

TEST_F(StreamingTest, SamplesAreDeliveredInOrderThenOneEndOfStream) {
  Connect();
  FillThen(5, FillResult::End());
  ASSERT_EQ(filter_->Pause(), S_OK);
  ASSERT_TRUE(log_.WaitFor("EndOfStream", kHangMs));
  EXPECT_EQ(peer_->ReceivedTags(), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(peer_->ReceivedTimes()[4], (std::pair<REFERENCE_TIME, REFERENCE_TIME>{4, 5}));
  ASSERT_TRUE(Eventually([&] { return allocator_->Outstanding() == 0; }));
  EXPECT_EQ(allocator_->handed_out.load(), 6);  // the sixth came back undelivered
  EXPECT_TRUE(graph_->Events().empty());

  ASSERT_EQ(filter_->Stop(), S_OK);
  EXPECT_FALSE(pin_->HasWorker());
  EXPECT_THAT(WithoutCommitCalls(),
              ElementsAre("OnWorkerStart", "OnStreamingStart", "EndOfStream", "OnWorkerExit"));
  EXPECT_EQ(peer_->end_of_streams.load(), 1);
}

TEST_F(StreamingTest, FillFailureEndsTheStreamThenAbortsWithItsCode) {
  Connect();
  FillThen(2, FillResult::Failed(E_ABORT));
  ASSERT_EQ(filter_->Run(0), S_OK);
  ASSERT_TRUE(log_.WaitFor("Notify(3)", kHangMs));
  EXPECT_THAT(WithoutCommitCalls(),
              ElementsAre("OnWorkerStart", "OnStreamingStart", "EndOfStream", "Notify(3)"));
  std::vector<PostedEvent> events = graph_->Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, EC_ERRORABORT);
  EXPECT_EQ(events[0].param1, static_cast<LONG_PTR>(E_ABORT));
  EXPECT_EQ(events[0].param2, 0);
  EXPECT_EQ(peer_->receives.load(), 2);
  ASSERT_TRUE(Eventually([&] { return allocator_->Outstanding() == 0; }));
  EXPECT_EQ(allocator_->handed_out.load(), 3);
}

// A fill that fails with a success code (a sample's VFW_S_NO_STOP_TIME passed on) still
// ends the stream and aborts it, with E_UNEXPECTED for a reason: it is never a quiet stop.
class FillFailureCodeTest : public StreamingTest, public ::testing::WithParamInterface<HRESULT> {};

TEST_P(FillFailureCodeTest, ASuccessCodeStillEndsAndAborts) {
  Connect();
  FillThen(1, FillResult::Failed(GetParam()));
  ASSERT_EQ(filter_->Run(0), S_OK);
  ASSERT_TRUE(log_.WaitFor("Notify(3)", kHangMs));
  EXPECT_EQ(peer_->end_of_streams.load(), 1);
  std::vector<PostedEvent> events = graph_->Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, EC_ERRORABORT);
  EXPECT_EQ(events[0].param1, static_cast<LONG_PTR>(E_UNEXPECTED));
}

INSTANTIATE_TEST_SUITE_P(Codes, FillFailureCodeTest, ::testing::Values(VFW_S_NO_STOP_TIME, S_OK, S_FALSE));

TEST_F(StreamingTest, RefusedDeliveryEndsTheLoopQuietly) {
  Connect();
  FillThen(1000000, FillResult::End());
  peer_->receive_result = [](int n) { return n == 2 ? S_FALSE : S_OK; };
  ASSERT_EQ(filter_->Pause(), S_OK);
  ASSERT_TRUE(Eventually([&] { return peer_->receives.load() == 3 && allocator_->Outstanding() == 0; }));
  // The worker waits for commands now: nothing more is filled.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(pin_->fills.load(), 3);
  EXPECT_EQ(peer_->end_of_streams.load(), 0);
  EXPECT_TRUE(graph_->Events().empty());
  ASSERT_EQ(filter_->Stop(), S_OK);
  EXPECT_FALSE(pin_->HasWorker());
}

TEST_F(StreamingTest, StopWhileStreamingEndsTheThread) {
  Connect();
  FillThen(1 << 30, FillResult::End());
  ASSERT_EQ(filter_->Run(0), S_OK);
  ASSERT_TRUE(Eventually([&] { return peer_->receives.load() > 20; }));
  ASSERT_EQ(filter_->Stop(), S_OK);
  EXPECT_FALSE(pin_->HasWorker());
  EXPECT_EQ(allocator_->Outstanding(), 0);
  EXPECT_EQ(peer_->end_of_streams.load(), 0);
  EXPECT_EQ(log_.CountOf("OnWorkerExit"), 1);
}

TEST_F(StreamingTest, StopInterruptsAWaitingFillWithoutEndingTheStream) {
  Connect();
  // Each run: two samples, then a fill that waits for data that never comes, until
  // interrupted.
  pin_->script.fill = [this](IMediaSample* sample, int n) {
    REFERENCE_TIME start = n, end = n + 1;
    sample->SetTime(&start, &end);
    if (n % 3 < 2) return FillResult::Sample();
    while (!pin_->interrupted.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return FillResult::Interrupted();
  };
  for (int run = 1; run <= 2; ++run) {
    ASSERT_EQ(filter_->Run(0), S_OK);
    EXPECT_FALSE(pin_->interrupted.load());  // each run starts resumed
    ASSERT_TRUE(Eventually([&] { return pin_->fills.load() == 3 * run; }));
    ASSERT_EQ(filter_->Stop(), S_OK);
    EXPECT_FALSE(pin_->HasWorker());
    EXPECT_EQ(pin_->interrupts.load(), run);
  }
  // The data was cut short, not over: no end-of-stream, no abort.
  EXPECT_EQ(peer_->end_of_streams.load(), 0);
  EXPECT_EQ(peer_->receives.load(), 4);
  EXPECT_TRUE(graph_->Events().empty());
  EXPECT_EQ(allocator_->Outstanding(), 0);
}

TEST_F(StreamingTest, StopWhileTheWorkerWaitsOnAnEmptyPoolReturns) {
  Connect();
  FillThen(1 << 30, FillResult::End());
  peer_->hold_samples = true;  // the pool of four runs dry
  ASSERT_EQ(filter_->Pause(), S_OK);
  ASSERT_TRUE(Eventually([&] { return allocator_->waiting.load() == 1; }));
  EXPECT_EQ(peer_->receives.load(), 4);
  ASSERT_EQ(filter_->Stop(), S_OK);  // the decommit releases the waiting GetBuffer
  EXPECT_FALSE(pin_->HasWorker());
  peer_->ReleaseHeld();
  EXPECT_EQ(allocator_->Outstanding(), 0);
}

TEST_F(StreamingTest, EachActivateStartsANewThread) {
  Connect();
  FillThen(3, FillResult::End());
  for (int run = 1; run <= 3; ++run) {
    ASSERT_EQ(filter_->Pause(), S_OK);
    ASSERT_TRUE(Eventually([&] { return peer_->end_of_streams.load() == run; }));
    ASSERT_EQ(filter_->Stop(), S_OK);
    EXPECT_EQ(pin_->worker_starts.load(), run);
    pin_->fills = 0;
  }
}

TEST_F(StreamingTest, CommandsAreAnsweredWhileStreamingAndWhileWaiting) {
  Connect();
  FillThen(1 << 30, FillResult::End());
  ASSERT_EQ(filter_->Pause(), S_OK);
  // Streaming: Pause and Run go on streaming; Init, Start and unknown codes are unexpected.
  EXPECT_EQ(pin_->SendCommand(WorkerCommand::Pause), S_OK);
  EXPECT_EQ(pin_->SendCommand(WorkerCommand::Run), S_OK);
  EXPECT_EQ(pin_->SendCommand(WorkerCommand::Init), E_UNEXPECTED);
  EXPECT_EQ(pin_->SendCommand(WorkerCommand::Start), E_UNEXPECTED);
  EXPECT_EQ(pin_->SendCommand(77), E_UNEXPECTED);
  EXPECT_EQ(log_.CountOf("OnStreamingStart"), 1);
  // Stop ends the buffer loop; the command loop then answers it.
  EXPECT_EQ(pin_->SendCommand(WorkerCommand::Stop), S_OK);
  EXPECT_EQ(pin_->SendCommand(WorkerCommand::Init), E_NOTIMPL);
  EXPECT_EQ(pin_->SendCommand(WorkerCommand::Start), E_NOTIMPL);
  EXPECT_EQ(pin_->SendCommand(77), E_NOTIMPL);
  EXPECT_EQ(log_.CountOf("OnWorkerStart"), 1);
  // Run starts a new run of the buffer loop.
  EXPECT_EQ(pin_->SendCommand(WorkerCommand::Run), S_OK);
  ASSERT_TRUE(Eventually([&] { return log_.CountOf("OnStreamingStart") == 2; }));
  ASSERT_EQ(filter_->Stop(), S_OK);
}

// A new worker is started by Start (what Activate sends) or by Init and then Pause;
// before either, every command is unexpected and no hook runs.
struct StartCase {
  const char* name;                     // for the test's name
  std::vector<WorkerCommand> commands;  // sent to the new worker, each answered S_OK
};

void PrintTo(const StartCase& start, std::ostream* out) { *out << start.name; }

class WorkerStartTest : public StreamingTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(WorkerStartTest, TheRunBeginsAfterTheStartHook) {
  Connect();
  FillThen(2, FillResult::End());
  ASSERT_EQ(pin_->OutputPinBase::Activate(), S_OK);  // the allocator, as Activate commits it
  ASSERT_TRUE(pin_->StartWorker());
  EXPECT_EQ(pin_->SendCommand(WorkerCommand::Pause), E_UNEXPECTED);
  EXPECT_EQ(pin_->SendCommand(WorkerCommand::Exit), E_UNEXPECTED);
  EXPECT_TRUE(WithoutCommitCalls().empty());
  for (WorkerCommand command : GetParam().commands) EXPECT_EQ(pin_->SendCommand(command), S_OK);
  ASSERT_TRUE(log_.WaitFor("EndOfStream", kHangMs));
  EXPECT_EQ(peer_->receives.load(), 2);
  EXPECT_EQ(pin_->Deactivate(), S_OK);  // Stop, Exit, join
  EXPECT_FALSE(pin_->HasWorker());
  EXPECT_THAT(WithoutCommitCalls(),
              ElementsAre("OnWorkerStart", "OnStreamingStart", "EndOfStream", "OnWorkerExit"));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, WorkerStartTest,
    ::testing::Values(StartCase{"Start", {WorkerCommand::Start}},
                      StartCase{"InitThenPause", {WorkerCommand::Init, WorkerCommand::Pause}}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

TEST_F(StreamingTest, ActivateOnlyWhenStoppedAndConnected) {
  EXPECT_EQ(pin_->Activate(), S_OK);  // not connected: nothing starts
  EXPECT_FALSE(pin_->HasWorker());
  EXPECT_EQ(pin_->Deactivate(), S_OK);
  EXPECT_TRUE(log_.Calls().empty());

  Connect();
  FillThen(0, FillResult::End());
  ASSERT_EQ(filter_->Pause(), S_OK);
  EXPECT_EQ(pin_->Activate(), S_FALSE);  // already paused
  EXPECT_EQ(log_.CountOf("OnWorkerStart"), 1);
}

TEST_F(StreamingTest, FailedStartEndsTheThreadAndLaterActivatesFail) {
  Connect();
  pin_->script.on_worker_start = E_OUTOFMEMORY;
  // The worker's start result travels back through Activate to the caller of Pause.
  EXPECT_EQ(filter_->Pause(), E_OUTOFMEMORY);
  EXPECT_EQ(log_.CountOf("OnWorkerExit"), 1);
  EXPECT_EQ(filter_->Pause(), E_FAIL);  // the ended thread stays recorded
  EXPECT_EQ(pin_->Deactivate(), S_OK);
}

TEST_F(StreamingTest, FailedCommitStartsNoThread) {
  Connect();
  // The allocator is committed before the thread is started, so this failure leaves nothing to
  // join.
  allocator_->commit_result = E_OUTOFMEMORY;
  EXPECT_EQ(filter_->Pause(), E_OUTOFMEMORY);
  EXPECT_FALSE(pin_->HasWorker());
  EXPECT_EQ(pin_->Deactivate(), S_OK);
  EXPECT_FALSE(allocator_->IsCommitted());
}

TEST_F(StreamingTest, ReleasingARunningFilterStopsItFirst) {
  Connect();
  FillThen(1 << 30, FillResult::End());
  ASSERT_EQ(filter_->Run(0), S_OK);
  ASSERT_TRUE(Eventually([&] { return peer_->receives.load() > 5; }));
  peer_->Disconnect();  // the peer's reference on the pin would keep the filter alive
  filter_->JoinFilterGraph(nullptr, nullptr);
  filter_->Release();
  filter_ = nullptr;
  EXPECT_EQ(log_.CountOf("OnWorkerExit"), 1);
  EXPECT_EQ(allocator_->Outstanding(), 0);
  EXPECT_EQ(peer_->References(), 1);       // the destroyed pin gave the peer back
  EXPECT_EQ(allocator_->References(), 2);  // and the allocator
}

TEST_F(StreamingTest, ReleasingAFilterWhoseWorkerOutlivedStopEndsIt) {
  Connect();
  FillThen(1 << 30, FillResult::End());
  ASSERT_EQ(filter_->Run(0), S_OK);
  ASSERT_TRUE(Eventually([&] { return peer_->receives.load() > 5; }));
  allocator_->decommit_result = VFW_E_BUFFERS_OUTSTANDING;
  EXPECT_EQ(filter_->Stop(), VFW_E_BUFFERS_OUTSTANDING);  // the worker keeps streaming
  EXPECT_TRUE(pin_->HasWorker());
  peer_->Disconnect();
  filter_->JoinFilterGraph(nullptr, nullptr);
  filter_->Release();
  filter_ = nullptr;
  EXPECT_EQ(log_.CountOf("OnWorkerExit"), 1);
  allocator_->decommit_result = S_OK;
}

}  // namespace
