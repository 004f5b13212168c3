// The framework's memory allocator across threads: GetBuffer waits for a sample another
// thread gives back, a Decommit ends the wait, and threads sharing a small pool never
// hold one sample at once, up to the Decommit that stops them.
//
// On the platform's own threads, so that the Windows build runs these too (its win32
// thread model has no std::thread): there the waits are on the slim lock's condition
// variable of Win32.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "framework/memory_allocator.h"

namespace {

// Long enough for a thread started just before to be inside its wait.
constexpr DWORD kSettleMs = 100;
// "Did not hang".
constexpr DWORD kGenerousMs = 10000;

// One GetBuffer on a thread of its own.
struct Request {
  IMemAllocator* allocator = nullptr;
  HRESULT result = E_UNEXPECTED;  // written by the thread, read after it has ended
  IMediaSample* sample = nullptr;

  static DWORD Run(void* raw) {
    auto* self = static_cast<Request*>(raw);
    self->result = self->allocator->GetBuffer(&self->sample, nullptr, nullptr, 0);
    return 0;
  }
};

class AllocatorThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(MemoryAllocator::Create(&allocator_), S_OK);
    ALLOCATOR_PROPERTIES request{1, 256, 1, 0}, actual{};
    ASSERT_EQ(allocator_->SetProperties(&request, &actual), S_OK);
    ASSERT_EQ(allocator_->Commit(), S_OK);
    ASSERT_EQ(allocator_->GetBuffer(&held_, nullptr, nullptr, 0), S_OK);
    request_.allocator = allocator_;
  }
  void TearDown() override {
    if (thread_ != nullptr) {
      // A thread still waiting is released before it is joined.
      allocator_->Decommit();
      platform::JoinThread(thread_);
    }
    if (request_.sample != nullptr) request_.sample->Release();
    if (held_ != nullptr) held_->Release();
    allocator_->Release();
  }

  // Starts the request and checks that it waits.
  void StartWaiting() {
    thread_ = platform::StartThread(&Request::Run, &request_);
    ASSERT_NE(thread_, nullptr);
    EXPECT_FALSE(platform::WaitThread(thread_, kSettleMs));
  }

  // Waits for the request to end; false when it did not.
  bool RequestEnded() {
    if (!platform::WaitThread(thread_, kGenerousMs)) return false;
    platform::JoinThread(thread_);
    thread_ = nullptr;
    return true;
  }

  IMemAllocator* allocator_ = nullptr;
  IMediaSample* held_ = nullptr;  // the pool's one sample, taken in SetUp
  Request request_;
  platform::ThreadHandle thread_ = nullptr;
};

TEST_F(AllocatorThreadTest, GetBufferWaitsUntilAnotherThreadGivesTheSampleBack) {
  StartWaiting();
  IMediaSample* given = held_;
  held_->Release();
  held_ = nullptr;
  ASSERT_TRUE(RequestEnded());
  EXPECT_EQ(request_.result, S_OK);
  EXPECT_EQ(request_.sample, given);
}

// A Decommit ends the wait with VFW_E_NOT_COMMITTED, also when a Commit follows at once
// (the waiter must not go on waiting for the new commit's samples).
class DecommitWakesTest : public AllocatorThreadTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DecommitWakesTest, WaiterFailsWithNotCommitted) {
  const bool commit_again = GetParam();
  StartWaiting();
  ASSERT_EQ(allocator_->Decommit(), S_OK);
  if (commit_again) {
    ASSERT_EQ(allocator_->Commit(), S_OK);
  }
  ASSERT_TRUE(RequestEnded());
  EXPECT_EQ(request_.result, VFW_E_NOT_COMMITTED);
  EXPECT_EQ(request_.sample, nullptr);
  // The sample out at the Decommit is still whole and comes back as usual.
  BYTE* data = nullptr;
  ASSERT_EQ(held_->GetPointer(&data), S_OK);
  std::memset(data, 7, 256);
}

INSTANTIATE_TEST_SUITE_P(Cases, DecommitWakesTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "ThenCommit" : "Alone"); });

// What the threads of the sharing test have in common.
struct Sharing {
  static constexpr LONG kSize = 512;
  IMemAllocator* allocator = nullptr;
  std::atomic<int> rounds{0};      // samples filled and given back, by all threads
  std::atomic<int> overlaps{0};    // a sample found changed by another thread while held
  std::atomic<int> other_ends{0};  // threads that ended with something but VFW_E_NOT_COMMITTED
};

struct Taker {
  Sharing* shared = nullptr;
  BYTE mark = 0;  // what this thread writes into its samples

  // Takes, fills, checks and gives back samples until GetBuffer fails; holds a reference
  // on the allocator of its own, given up when it ends.
  static DWORD Run(void* raw) {
    auto* self = static_cast<Taker*>(raw);
    Sharing* shared = self->shared;
    IMemAllocator* allocator = shared->allocator;
    for (;;) {
      IMediaSample* sample = nullptr;
      HRESULT hr = allocator->GetBuffer(&sample, nullptr, nullptr, 0);
      if (hr != S_OK) {
        if (hr != VFW_E_NOT_COMMITTED) shared->other_ends.fetch_add(1);
        allocator->Release();
        return 0;
      }
      BYTE* data = nullptr;
      sample->GetPointer(&data);
      std::memset(data, self->mark, Sharing::kSize);
      Sleep(0);
      for (LONG i = 0; i < Sharing::kSize; ++i) {
        if (data[i] != self->mark) {
          shared->overlaps.fetch_add(1);
          break;
        }
      }
      REFERENCE_TIME start = self->mark, end = self->mark + 1;
      sample->SetTime(&start, &end);
      sample->SetActualDataLength(Sharing::kSize);
      sample->Release();
      shared->rounds.fetch_add(1);
    }
  }
};

// Several threads share a pool smaller than their number until a Decommit fails them.
// The test's own reference goes while they run, so the allocator ends on whichever
// thread lets go last: a sample given back or a thread leaving.
TEST(AllocatorSharingTest, ThreadsNeverShareASampleAndADecommitEndsThemAll) {
  constexpr int kThreads = 4;
  const LONG live_before = ActiveObjectCount;
  Sharing shared;
  ASSERT_EQ(MemoryAllocator::Create(&shared.allocator), S_OK);
  ALLOCATOR_PROPERTIES request{2, Sharing::kSize, 8, 0}, actual{};
  ASSERT_EQ(shared.allocator->SetProperties(&request, &actual), S_OK);
  ASSERT_EQ(shared.allocator->Commit(), S_OK);

  std::vector<Taker> takers(kThreads);
  std::vector<platform::ThreadHandle> threads;
  for (int t = 0; t < kThreads; ++t) {
    takers[static_cast<size_t>(t)] = Taker{&shared, static_cast<BYTE>(t + 1)};
    shared.allocator->AddRef();
    platform::ThreadHandle thread = platform::StartThread(&Taker::Run, &takers[static_cast<size_t>(t)]);
    if (thread == nullptr) {
      shared.allocator->Release();
      break;
    }
    threads.push_back(thread);
  }
  // The threads that did start are ended the same way whatever happened.
  if (threads.size() == takers.size()) {
    while (shared.rounds.load() < 2000) Sleep(0);
  }
  EXPECT_EQ(shared.allocator->Decommit(), S_OK);
  shared.allocator->Release();
  for (platform::ThreadHandle thread : threads) platform::JoinThread(thread);

  ASSERT_EQ(threads.size(), takers.size());
  EXPECT_EQ(shared.overlaps.load(), 0);
  EXPECT_EQ(shared.other_ends.load(), 0);
  EXPECT_EQ(ActiveObjectCount, live_before);  // the last one to let go took the allocator with it
}

}  // namespace
