// The filter graph manager under several threads: filters reporting from their own
// threads while the host waits, reads or stops the graph.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "media_graph_fixture.h"
#include "platform/com.h"
#include "platform/dshow.h"

namespace {

using media_fakes::FakeFilter;
using namespace std::chrono_literals;

// Far beyond what any of these waits needs: only a hang exceeds it.
constexpr auto kHang = 5s;
// The same five seconds as kHang, in the milliseconds that GetEvent and poll take; change the two
// together.
constexpr LONG kHangMs = 5000;

// A source with two outputs, each connected to a renderer of its own.
class GraphThreadTest : public media_fakes::GraphFixture {
 protected:
  // A fatal failure in the base SetUp only returns from that function, so it is checked here
  // before anything uses graph_.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(GraphFixture::SetUp());
    source_ = Add("Source", 0, 2);
    left_ = Add("Left", 1, 0);
    right_ = Add("Right", 1, 0);
    ASSERT_EQ(S_OK, graph_->ConnectDirect(source_->pin(0), left_->pin(0), nullptr));
    ASSERT_EQ(S_OK, graph_->ConnectDirect(source_->pin(1), right_->pin(0), nullptr));
  }

  FakeFilter* source_ = nullptr;  // the source
  FakeFilter* left_ = nullptr;    // on its first output
  FakeFilter* right_ = nullptr;   // on its second output
};

// Order is promised per sender only: events of different threads may interleave freely, so each
// one carries its thread in the first parameter and its running index in the second.
TEST_F(GraphThreadTest, EventsFromManyThreadsArriveAllAndInTheirOrder) {
  const int kThreads = 4, kEach = 500;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([this, t] {
      for (int i = 0; i < kEach; ++i) sink_->Notify(EC_REPAINT, t, i);
    });
  }
  // The index due next from each thread. Once thread 2 has delivered 0 to 6, next[2] is 7, and an
  // event (2, 8) would mean that one was lost or overtaken.
  std::vector<LONG_PTR> next(kThreads, 0);
  for (int received = 0; received < kThreads * kEach; ++received) {
    LONG code = 0;
    LONG_PTR thread = 0, index = 0;
    ASSERT_EQ(S_OK, events_->GetEvent(&code, &thread, &index, kHangMs));
    ASSERT_EQ(EC_REPAINT, code);
    ASSERT_EQ(next[thread], index) << "thread " << thread;
    ++next[thread];
  }
  for (auto& sender : senders) sender.join();
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  // All 2000 events are taken and a zero timeout does not wait, so E_ABORT means an empty queue; a
  // duplicated event would show up here.
  EXPECT_EQ(E_ABORT, events_->GetEvent(&code, &p1, &p2, 0));
}

TEST_F(GraphThreadTest, HandleWakesAPollingHost) {
  OAEVENT handle = 0;
  ASSERT_EQ(S_OK, events_->GetEventHandle(&handle));
  std::thread reporter([this] {
    std::this_thread::sleep_for(20ms);
    sink_->Notify(EC_ERRORABORT, E_FAIL, 0);
  });
  // The event handle is used as a file descriptor, so a host can wait for graph events along with
  // its other descriptors.
  pollfd fd{static_cast<int>(handle), POLLIN, 0};
  EXPECT_EQ(1, poll(&fd, 1, kHangMs));
  reporter.join();
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  EXPECT_EQ(S_OK, events_->GetEvent(&code, &p1, &p2, 0));
  EXPECT_EQ(EC_ERRORABORT, code);
  fd.revents = 0;
  // Taking the last event has to make the handle unreadable again, or a polling host would wake
  // without end.
  EXPECT_EQ(0, poll(&fd, 1, 0));
}

TEST_F(GraphThreadTest, RenderersOnTheirOwnThreadsCompleteTheWait) {
  ASSERT_EQ(S_OK, control_->Run());
  auto waiter = std::async(std::launch::async, [this] {
    LONG code = 0;
    HRESULT hr = events_->WaitForCompletion(INFINITE, &code);
    return std::make_pair(hr, code);
  });
  // The second parameter names the renderer that reports. Both have to report, because the graph
  // has two streams to finish.
  std::thread a([this] { sink_->Notify(EC_COMPLETE, S_OK, left_->self()); });
  std::thread b([this] { sink_->Notify(EC_COMPLETE, S_OK, right_->self()); });
  a.join();
  b.join();
  ASSERT_EQ(std::future_status::ready, waiter.wait_for(kHang));
  auto [hr, code] = waiter.get();
  EXPECT_EQ(S_OK, hr);
  EXPECT_EQ(EC_COMPLETE, code);
  EXPECT_EQ(S_OK, control_->Stop());
}

TEST_F(GraphThreadTest, StopReleasesAHostWaitingForCompletion) {
  ASSERT_EQ(S_OK, control_->Run());
  auto waiter = std::async(std::launch::async, [this] {
    // Starts at a value the wait does not produce, so the 0 expected below must have been written
    // by WaitForCompletion.
    LONG code = -1;
    HRESULT hr = events_->WaitForCompletion(INFINITE, &code);
    return std::make_pair(hr, code);
  });
  // No renderer reports completion, so the wait has to be still open until Stop ends it.
  EXPECT_EQ(std::future_status::timeout, waiter.wait_for(30ms));
  ASSERT_EQ(S_OK, control_->Stop());
  ASSERT_EQ(std::future_status::ready, waiter.wait_for(kHang));
  auto [hr, code] = waiter.get();
  EXPECT_EQ(VFW_E_WRONG_STATE, hr);
  EXPECT_EQ(0, code);
}

// A filter whose Stop waits for its streaming thread, which reports to the graph the
// whole time: Notify must not wait for the state change in progress.
TEST_F(GraphThreadTest, FilterThreadReportingDuringStopDoesNotDeadlock) {
  std::atomic<bool> streaming{true};
  std::thread worker;
  source_->on_stop = [&] {
    // The flag has to fall before the join, or the worker would go on looping and the join would
    // not return.
    streaming = false;
    if (worker.joinable()) worker.join();
  };
  ASSERT_EQ(S_OK, control_->Run());
  std::atomic<int> sent{0};
  worker = std::thread([&] {
    while (streaming) {
      sink_->Notify(EC_REPAINT, 0, 0);
      ++sent;
      std::this_thread::yield();
    }
    // Sent after the flag has fallen, while Stop sits in the join above. If Notify needed a lock
    // that Stop holds, each thread would wait for the other.
    sink_->Notify(EC_ERRORABORT, E_ABORT, 0);
  });
  while (sent < 100) std::this_thread::yield();
  // A hundred events have gone through by now, so the worker is surely reporting when Stop begins.
  // Stop runs on a thread of its own so that the wait for it can be timed.
  auto stopping = std::async(std::launch::async, [this] { return control_->Stop(); });
  ASSERT_EQ(std::future_status::ready, stopping.wait_for(kHang));
  EXPECT_EQ(S_OK, stopping.get());
  // Only the callback joins the worker, so this shows that Stop reached the filter.
  EXPECT_FALSE(worker.joinable());
}

TEST_F(GraphThreadTest, StateChangesFromSeveralThreadsLeaveAConsistentGraph) {
  std::vector<std::thread> hosts;
  for (int t = 0; t < 3; ++t) {
    hosts.emplace_back([this, t] {
      for (int i = 0; i < 100; ++i) {
        // The offset keeps the threads in different phases: at i = 0 the first runs the graph, the
        // second pauses it and the third stops it.
        switch ((i + t) % 3) {
          case 0:
            control_->Run();
            break;
          case 1:
            control_->Pause();
            break;
          default:
            control_->Stop();
            break;
        }
        // Not a valid state, so a GetState that writes nothing fails the check.
        OAFilterState state = -1;
        control_->GetState(0, &state);
        EXPECT_TRUE(state == State_Stopped || state == State_Paused || state == State_Running);
      }
    });
  }
  for (auto& host : hosts) host.join();
  // The races may end in any state; one last Stop has to bring every filter along with the graph.
  ASSERT_EQ(S_OK, control_->Stop());
  for (FakeFilter* filter : filters_) EXPECT_EQ(State_Stopped, filter->state);
}

}  // namespace
