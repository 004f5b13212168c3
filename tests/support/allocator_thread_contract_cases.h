// The memory allocator's contract across threads, as cases that run against each
// allocator: GetBuffer waits for a sample another thread gives back, a Decommit ends
// every wait, threads sharing a small pool never hold one sample at once, samples handed
// from thread to thread all come back, Commit cycles while samples are out lose none,
// and the last references may go on any thread.
//
// On the platform's own threads, locks and condition variables, so that the Windows
// build runs these too (its win32 thread model has no std::thread). The threads only
// count what they saw; the test's thread checks it.
//
// Included by one threading test file of each executable, which instantiates the cases
// for its allocator with INSTANTIATE_ALLOCATOR_THREAD_CONTRACT(kind) at namespace scope.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/allocator_contract.h"

namespace allocator_contract {

// Long enough for a thread started just before to be inside its wait.
constexpr DWORD kSettleMs = 100;
// "Did not hang".
constexpr DWORD kGenerousMs = 10000;

// A platform thread running a function; joined at the latest by its destructor.
class TestThread {
 public:
  explicit TestThread(std::function<void()> body) : body_(std::move(body)) {
    handle_ = platform::StartThread(&Run, this);
  }
  ~TestThread() { Join(); }
  TestThread(const TestThread&) = delete;
  TestThread& operator=(const TestThread&) = delete;

  bool Started() const { return handle_ != nullptr; }
  // Waits up to timeout_ms; true when the thread has ended.
  bool Ended(DWORD timeout_ms) { return handle_ == nullptr || platform::WaitThread(handle_, timeout_ms); }
  void Join() {
    if (handle_ == nullptr) return;
    platform::JoinThread(handle_);
    handle_ = nullptr;
  }

 private:
  static DWORD Run(void* raw) {
    static_cast<TestThread*>(raw)->body_();
    return 0;
  }

  std::function<void()> body_;               // what the thread runs
  platform::ThreadHandle handle_ = nullptr;  // the thread, until joined
};

// One GetBuffer that waits, on a thread of its own.
struct Request {
  HRESULT result = E_UNEXPECTED;   // written by the thread, read after it has ended
  IMediaSample* sample = nullptr;  // what it got, the request's reference
  std::unique_ptr<TestThread> thread;
};

// Takes every sample of a pool of count without waiting, then gives them back: true when
// all count were there and no more.
inline bool PoolIsWhole(IMemAllocator* allocator, LONG count) {
  std::vector<IMediaSample*> taken;
  bool whole = true;
  for (LONG i = 0; i < count; ++i) {
    IMediaSample* sample = nullptr;
    if (allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT) != S_OK) whole = false;
    if (sample != nullptr) taken.push_back(sample);
  }
  IMediaSample* extra = nullptr;
  if (allocator->GetBuffer(&extra, nullptr, nullptr, AM_GBF_NOWAIT) != VFW_E_TIMEOUT) whole = false;
  if (extra != nullptr) extra->Release();
  for (IMediaSample* sample : taken) sample->Release();
  return whole;
}

// A pool of one sample of 256 bytes, held by the test from the start.
class WaitingFixture : public AllocatorSession {
 protected:
  void SetUp() override {
    AllocatorSession::SetUp();
    if (HasFatalFailure()) return;
    Start(1, 256);
    held_ = Take();
    ASSERT_NE(held_, nullptr);
  }
  void TearDown() override {
    // A request still waiting is released before it is joined.
    if (allocator_ != nullptr) allocator_->Decommit();
    for (Request& request : requests_) {
      if (request.thread) request.thread->Join();
      if (request.sample != nullptr) request.sample->Release();
    }
    if (held_ != nullptr) held_->Release();
    AllocatorSession::TearDown();
  }

  // Starts count requests and checks that each waits.
  void StartWaiting(int count) {
    requests_.resize(static_cast<size_t>(count));
    IMemAllocator* allocator = allocator_;
    for (Request& request : requests_) {
      Request* r = &request;
      request.thread.reset(new TestThread(
          [allocator, r] { r->result = allocator->GetBuffer(&r->sample, nullptr, nullptr, 0); }));
      ASSERT_TRUE(request.thread->Started());
    }
    for (Request& request : requests_) EXPECT_FALSE(request.thread->Ended(kSettleMs));
  }

  // Waits for every request to end; false when one did not.
  bool RequestsEnded() {
    for (Request& request : requests_) {
      if (!request.thread->Ended(kGenerousMs)) return false;
      request.thread->Join();
    }
    return true;
  }

  IMediaSample* held_ = nullptr;  // the pool's one sample, taken in SetUp
  std::vector<Request> requests_;
};

class AllocatorThreadTest : public WaitingFixture,
                            public ::testing::WithParamInterface<const AllocatorKind*> {
 protected:
  const AllocatorKind& Kind() const override { return *GetParam(); }
};

// Given back by a thread that is neither the waiter nor the one that took it.
TEST_P(AllocatorThreadTest, GetBufferWaitsUntilAnotherThreadGivesTheSampleBack) {
  StartWaiting(1);
  IMediaSample* given = held_;
  held_ = nullptr;
  TestThread([given] { given->Release(); }).Join();
  ASSERT_TRUE(RequestsEnded());
  EXPECT_EQ(requests_[0].result, S_OK);
  EXPECT_EQ(requests_[0].sample, given);
}

struct DecommitCase {
  const char* name;
  int waiters;        // requests waiting when Decommit comes
  bool commit_again;  // a Commit follows at once
};

// A Decommit ends every wait with VFW_E_NOT_COMMITTED, also when a Commit follows at
// once (a waiter must not go on waiting for the new commit's samples).
class DecommitWakesTest
    : public WaitingFixture,
      public ::testing::WithParamInterface<std::tuple<const AllocatorKind*, DecommitCase>> {
 protected:
  const AllocatorKind& Kind() const override { return *std::get<0>(GetParam()); }
};

inline const DecommitCase kDecommitCases[] = {
    {"Alone", 1, false},
    {"ThenCommit", 1, true},
    {"ManyWaiters", 4, false},
};

inline std::string KindAndDecommitName(
    const ::testing::TestParamInfo<std::tuple<const AllocatorKind*, DecommitCase>>& info) {
  return std::string(std::get<0>(info.param)->name) + "_" + std::get<1>(info.param).name;
}

TEST_P(DecommitWakesTest, WaitersFailWithNotCommitted) {
  const DecommitCase& c = std::get<1>(GetParam());
  StartWaiting(c.waiters);
  ASSERT_EQ(allocator_->Decommit(), S_OK);
  if (c.commit_again) {
    ASSERT_EQ(allocator_->Commit(), S_OK);
  }
  ASSERT_TRUE(RequestsEnded());
  for (const Request& request : requests_) {
    EXPECT_EQ(request.result, VFW_E_NOT_COMMITTED);
    EXPECT_EQ(request.sample, nullptr);
  }
  // The sample out at the Decommit is still whole and comes back as usual.
  BYTE* data = nullptr;
  ASSERT_EQ(held_->GetPointer(&data), S_OK);
  std::memset(data, 7, 256);
}

class PoolAcrossThreadsTest : public KindCase {};

// Several threads share a pool smaller than their number, each taking, filling, checking
// and giving back samples until a Decommit fails them. The test's own reference goes
// while they run, so the allocator ends on whichever thread lets go last: a sample given
// back or a thread leaving with its own reference.
TEST_P(PoolAcrossThreadsTest, ThreadsNeverShareASampleAndADecommitEndsThemAll) {
  constexpr int kThreads = 4;
  constexpr LONG kSize = 512;
  ALLOCATOR_PROPERTIES request{2, kSize, 8, 0}, actual{};
  ASSERT_EQ(allocator_->SetProperties(&request, &actual), S_OK);
  ASSERT_EQ(allocator_->Commit(), S_OK);

  std::atomic<int> rounds{0};      // samples filled and given back, by all threads
  std::atomic<int> overlaps{0};    // a sample found changed by another thread while held
  std::atomic<int> other_ends{0};  // threads that ended with something but VFW_E_NOT_COMMITTED
  auto take_until_decommitted = [&](IMemAllocator* allocator, BYTE mark) {
    for (;;) {
      IMediaSample* sample = nullptr;
      HRESULT hr = allocator->GetBuffer(&sample, nullptr, nullptr, 0);
      if (hr != S_OK) {
        if (hr != VFW_E_NOT_COMMITTED) other_ends.fetch_add(1);
        allocator->Release();
        return;
      }
      BYTE* data = nullptr;
      sample->GetPointer(&data);
      std::memset(data, mark, kSize);
      Sleep(0);
      for (LONG i = 0; i < kSize; ++i) {
        if (data[i] != mark) {
          overlaps.fetch_add(1);
          break;
        }
      }
      REFERENCE_TIME start = mark, end = mark + 1;
      sample->SetTime(&start, &end);
      sample->SetActualDataLength(kSize);
      sample->Release();
      rounds.fetch_add(1);
    }
  };

  std::vector<std::unique_ptr<TestThread>> threads;
  for (int t = 0; t < kThreads; ++t) {
    IMemAllocator* allocator = allocator_;
    allocator->AddRef();  // the thread's own, given up when it ends
    auto mark = static_cast<BYTE>(t + 1);
    threads.emplace_back(new TestThread([&, allocator, mark] { take_until_decommitted(allocator, mark); }));
    if (!threads.back()->Started()) {
      allocator->Release();
      threads.pop_back();
      break;
    }
  }
  // The threads that did start are ended the same way whatever happened.
  if (threads.size() == static_cast<size_t>(kThreads)) {
    while (rounds.load() < 2000) Sleep(0);
  }
  EXPECT_EQ(allocator_->Decommit(), S_OK);
  allocator_->Release();
  allocator_ = nullptr;
  for (auto& thread : threads) thread->Join();

  ASSERT_EQ(threads.size(), static_cast<size_t>(kThreads));
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(other_ends.load(), 0);
  // The fixture checks that the last one to let go took the allocator with it.
}

// Producers take samples and hand them to consumers, which release them; a third
// thread decommits in the middle. Afterwards every sample is back in the pool.
TEST_P(PoolAcrossThreadsTest, SamplesTravelBetweenThreadsAndNoneIsLost) {
  constexpr LONG kBuffers = 4;
  constexpr int kProducers = 3;
  constexpr int kConsumers = 2;
  Start(kBuffers, 64);
  platform::SlimLock lock;            // guards queue and producers_left
  platform::ConditionVariable ready;  // a sample queued, or the last producer gone
  std::deque<IMediaSample*> queue;    // samples on their way to a consumer
  int producers_left = kProducers;    // producers still taking samples
  std::atomic<long> delivered{0};     // samples a consumer gave back
  std::atomic<int> faults{0};         // a failure other than VFW_E_NOT_COMMITTED, or a sample changed
  IMemAllocator* allocator = allocator_;

  auto produce = [&](int id) {
    for (int n = 0;; ++n) {
      IMediaSample* sample = nullptr;
      HRESULT hr = allocator->GetBuffer(&sample, nullptr, nullptr, 0);
      if (hr != S_OK) {
        if (hr != VFW_E_NOT_COMMITTED) faults.fetch_add(1);
        break;
      }
      BYTE* data = nullptr;
      sample->GetPointer(&data);
      data[0] = static_cast<BYTE>(id);
      REFERENCE_TIME start = n, end = n + 1;
      sample->SetTime(&start, &end);
      sample->SetActualDataLength(1);
      platform::AutoSlimLock hold(&lock);
      queue.push_back(sample);
      ready.WakeOne();
    }
    platform::AutoSlimLock hold(&lock);
    if (--producers_left == 0) ready.WakeAll();
  };
  auto consume = [&] {
    for (;;) {
      IMediaSample* sample = nullptr;
      {
        platform::AutoSlimLock hold(&lock);
        while (queue.empty() && producers_left > 0) ready.Wait(&lock);
        if (queue.empty()) return;
        sample = queue.front();
        queue.pop_front();
      }
      if (sample->GetActualDataLength() != 1) faults.fetch_add(1);
      sample->AddRef();  // a second holder, released on the same path
      sample->Release();
      sample->Release();
      delivered.fetch_add(1);
    }
  };

  std::vector<std::unique_ptr<TestThread>> threads;
  for (int i = 0; i < kProducers; ++i) threads.emplace_back(new TestThread([&, i] { produce(i); }));
  for (int i = 0; i < kConsumers; ++i) threads.emplace_back(new TestThread(consume));
  bool all_started = true;
  for (auto& thread : threads) all_started = all_started && thread->Started();
  if (all_started) {
    while (delivered.load() < 2000) Sleep(0);
  }
  HRESULT decommitted = E_UNEXPECTED;
  TestThread([&] { decommitted = allocator->Decommit(); }).Join();
  for (auto& thread : threads) thread->Join();

  ASSERT_TRUE(all_started);
  EXPECT_EQ(decommitted, S_OK);
  EXPECT_EQ(faults.load(), 0);
  EXPECT_TRUE(queue.empty());
  ASSERT_EQ(allocator_->Commit(), S_OK);
  EXPECT_TRUE(PoolIsWhole(allocator_, kBuffers));
}

// A user takes samples and gives each back on a thread of its own, while the test
// decommits and commits again and again.
TEST_P(PoolAcrossThreadsTest, RepeatedCommitCyclesWhileSamplesAreOut) {
  constexpr LONG kBuffers = 3;
  Start(kBuffers, 32);
  std::atomic<bool> stop{false};
  std::atomic<int> lost{0};  // a sample whose giver could not start
  IMemAllocator* allocator = allocator_;
  TestThread user([&] {
    while (!stop.load()) {
      IMediaSample* sample = nullptr;
      if (allocator->GetBuffer(&sample, nullptr, nullptr, 0) != S_OK) continue;
      TestThread giver([sample] { sample->Release(); });
      if (!giver.Started()) {
        lost.fetch_add(1);
        sample->Release();
      }
    }
  });
  ASSERT_TRUE(user.Started());
  int failed_cycles = 0;
  for (int i = 0; i < 200; ++i) {
    if (allocator_->Decommit() != S_OK) ++failed_cycles;
    if (allocator_->Commit() != S_OK) ++failed_cycles;
  }
  stop = true;
  user.Join();
  EXPECT_EQ(failed_cycles, 0);
  EXPECT_EQ(lost.load(), 0);
  EXPECT_TRUE(PoolIsWhole(allocator_, kBuffers));
}

TEST_P(PoolAcrossThreadsTest, LastReferencesDroppedOnOtherThreads) {
  Start(2, 32);
  IMediaSample* a = Take();
  IMediaSample* b = Take();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  IMemAllocator* allocator = allocator_;
  allocator_ = nullptr;
  {
    TestThread t1([a] { a->Release(); });
    TestThread t2([b] { b->Release(); });
    TestThread t3([allocator] { allocator->Release(); });
  }
  // Whichever ran last freed the allocator: the fixture sees it gone where the kind
  // counts its objects, the sanitizers watch the rest.
}

}  // namespace allocator_contract

// Runs the cases above against kind, an AllocatorKind.
#define INSTANTIATE_ALLOCATOR_THREAD_CONTRACT(kind)                                                \
  namespace allocator_contract {                                                                   \
  INSTANTIATE_TEST_SUITE_P(Contract, AllocatorThreadTest, ::testing::Values(&(kind)), KindName);   \
  INSTANTIATE_TEST_SUITE_P(Contract, DecommitWakesTest,                                            \
                           ::testing::Combine(::testing::Values(&(kind)),                          \
                                              ::testing::ValuesIn(kDecommitCases)),                \
                           KindAndDecommitName);                                                   \
  INSTANTIATE_TEST_SUITE_P(Contract, PoolAcrossThreadsTest, ::testing::Values(&(kind)), KindName); \
  }                                                                                                \
  static_assert(true, "")
