// The memory allocator under several threads: blocked requests, returns from other
// threads, Decommit while samples travel, and no sample lost on the way.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "media_allocator_fixture.h"
#include "platform/com.h"
#include "platform/dshow.h"

namespace {

using namespace std::chrono_literals;

// Far beyond what any of these waits needs: only a hang exceeds it.
constexpr auto kHang = 5s;

class AllocatorThreadTest : public media_allocator_test::AllocatorFixture {
 protected:
  // Asks for a sample on another thread; the future gives the result and the sample.
  std::future<std::pair<HRESULT, IMediaSample*>> AskOnThread() {
    return std::async(std::launch::async, [this] {
      IMediaSample* sample = nullptr;
      HRESULT hr = allocator_->GetBuffer(&sample, nullptr, nullptr, 0);
      return std::make_pair(hr, sample);
    });
  }
  // Takes every sample of a pool of count without waiting, then gives them back: true
  // when all count were there and no more.
  bool PoolIsWhole(LONG count) {
    std::vector<IMediaSample*> taken;
    bool whole = true;
    for (LONG i = 0; i < count; ++i) {
      IMediaSample* sample = nullptr;
      if (allocator_->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT) != S_OK) whole = false;
      if (sample != nullptr) taken.push_back(sample);
    }
    IMediaSample* extra = nullptr;
    if (allocator_->GetBuffer(&extra, nullptr, nullptr, AM_GBF_NOWAIT) != VFW_E_TIMEOUT) whole = false;
    if (extra != nullptr) extra->Release();
    for (IMediaSample* sample : taken) sample->Release();
    return whole;
  }
};

TEST_F(AllocatorThreadTest, DecommitReleasesABlockedRequest) {
  Start(1, 16);
  IMediaSample* held = nullptr;
  ASSERT_EQ(S_OK, allocator_->GetBuffer(&held, nullptr, nullptr, 0));
  auto waiter = AskOnThread();
  EXPECT_EQ(std::future_status::timeout, waiter.wait_for(50ms));  // it waits for the held sample
  ASSERT_EQ(S_OK, allocator_->Decommit());
  ASSERT_EQ(std::future_status::ready, waiter.wait_for(kHang));
  auto [hr, sample] = waiter.get();
  EXPECT_EQ(VFW_E_NOT_COMMITTED, hr);
  EXPECT_EQ(nullptr, sample);
  held->Release();
}

TEST_F(AllocatorThreadTest, ReleaseOnAnotherThreadWakesABlockedRequest) {
  Start(1, 16);
  IMediaSample* held = nullptr;
  ASSERT_EQ(S_OK, allocator_->GetBuffer(&held, nullptr, nullptr, 0));
  auto waiter = AskOnThread();
  std::thread([held] { held->Release(); }).join();
  ASSERT_EQ(std::future_status::ready, waiter.wait_for(kHang));
  auto [hr, sample] = waiter.get();
  ASSERT_EQ(S_OK, hr);
  EXPECT_EQ(held, sample);
  sample->Release();
}

TEST_F(AllocatorThreadTest, ManyWaitersAllFailOnDecommit) {
  Start(2, 16);
  IMediaSample* a = nullptr;
  IMediaSample* b = nullptr;
  ASSERT_EQ(S_OK, allocator_->GetBuffer(&a, nullptr, nullptr, 0));
  ASSERT_EQ(S_OK, allocator_->GetBuffer(&b, nullptr, nullptr, 0));
  std::vector<std::future<std::pair<HRESULT, IMediaSample*>>> waiters;
  for (int i = 0; i < 4; ++i) waiters.push_back(AskOnThread());
  std::this_thread::sleep_for(20ms);
  ASSERT_EQ(S_OK, allocator_->Decommit());
  for (auto& waiter : waiters) {
    ASSERT_EQ(std::future_status::ready, waiter.wait_for(kHang));
    EXPECT_EQ(VFW_E_NOT_COMMITTED, waiter.get().first);
  }
  a->Release();
  b->Release();
}

// Producers take samples and pass them to consumers, which release them; a third
// party decommits in the middle. Afterwards every sample is back in the pool.
TEST_F(AllocatorThreadTest, SamplesTravelBetweenThreadsAndNoneIsLost) {
  const LONG kBuffers = 4;
  Start(kBuffers, 64);
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<IMediaSample*> queue;
  std::atomic<int> producers_left{3};
  std::atomic<long> delivered{0};

  auto produce = [&](int id) {
    for (int n = 0;; ++n) {
      IMediaSample* sample = nullptr;
      HRESULT hr = allocator_->GetBuffer(&sample, nullptr, nullptr, 0);
      if (hr == VFW_E_NOT_COMMITTED) break;
      ASSERT_EQ(S_OK, hr);
      BYTE* data = nullptr;
      sample->GetPointer(&data);
      data[0] = BYTE(id);
      REFERENCE_TIME start = n, end = n + 1;
      sample->SetTime(&start, &end);
      sample->SetActualDataLength(1);
      std::lock_guard<std::mutex> hold(mutex);
      queue.push_back(sample);
      ready.notify_one();
    }
    if (--producers_left == 0) {
      std::lock_guard<std::mutex> hold(mutex);
      ready.notify_all();
    }
  };
  auto consume = [&] {
    for (;;) {
      IMediaSample* sample = nullptr;
      {
        std::unique_lock<std::mutex> hold(mutex);
        ready.wait(hold, [&] { return !queue.empty() || producers_left == 0; });
        if (queue.empty()) return;
        sample = queue.front();
        queue.pop_front();
      }
      EXPECT_EQ(1, sample->GetActualDataLength());
      sample->AddRef();  // a second holder, released on yet another path
      sample->Release();
      sample->Release();
      ++delivered;
    }
  };

  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) threads.emplace_back(produce, i);
  for (int i = 0; i < 2; ++i) threads.emplace_back(consume);
  while (delivered < 2000) std::this_thread::yield();
  std::thread([this] { EXPECT_EQ(S_OK, allocator_->Decommit()); }).join();
  for (auto& thread : threads) thread.join();

  EXPECT_TRUE(queue.empty());
  ASSERT_EQ(S_OK, allocator_->Commit());
  EXPECT_TRUE(PoolIsWhole(kBuffers));
}

TEST_F(AllocatorThreadTest, RepeatedCommitCyclesWhileSamplesAreOut) {
  const LONG kBuffers = 3;
  Start(kBuffers, 32);
  std::atomic<bool> stop{false};
  std::thread user([&] {
    while (!stop) {
      IMediaSample* sample = nullptr;
      if (allocator_->GetBuffer(&sample, nullptr, nullptr, 0) == S_OK) {
        std::thread([sample] { sample->Release(); }).join();
      }
    }
  });
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(S_OK, allocator_->Decommit());
    EXPECT_EQ(S_OK, allocator_->Commit());
  }
  stop = true;
  user.join();
  EXPECT_TRUE(PoolIsWhole(kBuffers));
}

TEST_F(AllocatorThreadTest, LastReferencesDroppedOnOtherThreads) {
  Start(2, 32);
  IMediaSample* a = nullptr;
  IMediaSample* b = nullptr;
  ASSERT_EQ(S_OK, allocator_->GetBuffer(&a, nullptr, nullptr, 0));
  ASSERT_EQ(S_OK, allocator_->GetBuffer(&b, nullptr, nullptr, 0));
  IMemAllocator* allocator = allocator_;
  allocator_ = nullptr;
  std::thread t1([a] { a->Release(); });
  std::thread t2([b] { b->Release(); });
  std::thread t3([allocator] { allocator->Release(); });
  t1.join();
  t2.join();
  t3.join();  // whichever ran last freed the allocator; the sanitizers watch the rest
}

}  // namespace
