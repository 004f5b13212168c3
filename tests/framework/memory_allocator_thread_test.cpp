// The framework's memory allocator across threads: GetBuffer waits for a sample another
// thread gives back, a Decommit ends the wait, and threads sharing a small pool never
// hold one sample at once, up to the Decommit that stops them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "framework/memory_allocator.h"

namespace {

using namespace std::chrono_literals;

// Long enough for a thread started just before to be inside its wait.
constexpr auto kSettle = 100ms;

class AllocatorThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(MemoryAllocator::Create(&allocator_), S_OK);
    ALLOCATOR_PROPERTIES request{1, 256, 1, 0}, actual{};
    ASSERT_EQ(allocator_->SetProperties(&request, &actual), S_OK);
    ASSERT_EQ(allocator_->Commit(), S_OK);
    ASSERT_EQ(allocator_->GetBuffer(&held_, nullptr, nullptr, 0), S_OK);
  }
  void TearDown() override {
    if (held_ != nullptr) held_->Release();
    if (allocator_ != nullptr) allocator_->Release();
  }

  // GetBuffer on another thread, waiting; its result and sample.
  std::future<std::pair<HRESULT, IMediaSample*>> WaitOnAnotherThread() {
    return std::async(std::launch::async, [this] {
      IMediaSample* sample = nullptr;
      HRESULT hr = allocator_->GetBuffer(&sample, nullptr, nullptr, 0);
      return std::make_pair(hr, sample);
    });
  }

  IMemAllocator* allocator_ = nullptr;
  IMediaSample* held_ = nullptr;  // the pool's one sample, taken in SetUp
};

TEST_F(AllocatorThreadTest, GetBufferWaitsUntilAnotherThreadGivesTheSampleBack) {
  auto waiter = WaitOnAnotherThread();
  EXPECT_EQ(waiter.wait_for(kSettle), std::future_status::timeout);
  IMediaSample* given = held_;
  held_->Release();
  held_ = nullptr;
  ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
  auto [hr, sample] = waiter.get();
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(sample, given);
  sample->Release();
}

// A Decommit ends the wait with VFW_E_NOT_COMMITTED, also when a Commit follows at once
// (the waiter must not go on waiting for the new commit's samples).
class DecommitWakesTest : public AllocatorThreadTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DecommitWakesTest, WaiterFailsWithNotCommitted) {
  const bool commit_again = GetParam();
  auto waiter = WaitOnAnotherThread();
  EXPECT_EQ(waiter.wait_for(kSettle), std::future_status::timeout);
  ASSERT_EQ(allocator_->Decommit(), S_OK);
  if (commit_again) {
    ASSERT_EQ(allocator_->Commit(), S_OK);
  }
  ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
  auto [hr, sample] = waiter.get();
  EXPECT_EQ(hr, VFW_E_NOT_COMMITTED);
  EXPECT_EQ(sample, nullptr);
  // The sample out at the Decommit is still whole and comes back as usual.
  BYTE* data = nullptr;
  ASSERT_EQ(held_->GetPointer(&data), S_OK);
  std::memset(data, 7, 256);
}

INSTANTIATE_TEST_SUITE_P(Cases, DecommitWakesTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "ThenCommit" : "Alone"); });

// Several threads take, fill, check and give back samples of a pool smaller than their
// number until a Decommit fails them. Each holds a reference of its own and the test's
// goes while they run, so the allocator ends on whichever thread lets go last: a sample
// given back or a thread leaving.
TEST(AllocatorSharingTest, ThreadsNeverShareASampleAndADecommitEndsThemAll) {
  constexpr int kThreads = 4;
  constexpr LONG kSize = 512;
  const LONG live_before = ActiveObjectCount;
  IMemAllocator* allocator = nullptr;
  ASSERT_EQ(MemoryAllocator::Create(&allocator), S_OK);
  ALLOCATOR_PROPERTIES request{2, kSize, 8, 0}, actual{};
  ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
  ASSERT_EQ(allocator->Commit(), S_OK);

  std::atomic<int> rounds{0};
  std::atomic<int> overlaps{0};
  std::vector<HRESULT> ends(kThreads, S_OK);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    allocator->AddRef();
    threads.emplace_back([&, t] {
      const BYTE mark = static_cast<BYTE>(t + 1);
      for (;;) {
        IMediaSample* sample = nullptr;
        HRESULT hr = allocator->GetBuffer(&sample, nullptr, nullptr, 0);
        if (hr != S_OK) {
          ends[static_cast<size_t>(t)] = hr;
          allocator->Release();
          return;
        }
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        std::memset(data, mark, kSize);
        std::this_thread::yield();
        for (LONG i = 0; i < kSize; ++i) {
          if (data[i] != mark) {
            overlaps.fetch_add(1);
            break;
          }
        }
        REFERENCE_TIME start = t, end = t + 1;
        sample->SetTime(&start, &end);
        sample->SetActualDataLength(kSize);
        sample->Release();
        rounds.fetch_add(1);
      }
    });
  }
  while (rounds.load() < 2000) std::this_thread::yield();
  ASSERT_EQ(allocator->Decommit(), S_OK);
  allocator->Release();
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(overlaps.load(), 0);
  for (HRESULT end : ends) EXPECT_EQ(end, VFW_E_NOT_COMMITTED);
  EXPECT_EQ(ActiveObjectCount, live_before);  // the last sample back took the allocator with it
}

}  // namespace
