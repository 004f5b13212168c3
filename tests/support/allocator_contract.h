// The memory allocator's contract, shared by the framework's allocator (MemoryAllocator)
// and the Linux media runtime's (CLSID_MemoryAllocator): what an allocator under test is
// (AllocatorKind), the fixture every contract case starts from, and the checks that the
// areas' own cases use too. The cases themselves are in allocator_contract_cases.h and
// allocator_thread_contract_cases.h.
//
// Header only: the Windows build of the framework's tests takes the test files of its
// area and a fixed list of shared sources, and this adds none.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "platform/platform.h"
#include "support/counted_double.h"

namespace allocator_contract {

// One allocator under test, and what sets it apart from the other where the contract
// leaves room.
struct AllocatorKind {
  const char* name;  // names its cases ("Framework", "Platform")
  // A new allocator with one reference, the caller's.
  HRESULT (*create)(IMemAllocator** allocator);
  // Run on the test's thread before the first and after the last call of a case: what
  // creating one needs around it (an apartment), or null for nothing.
  void (*enter)();
  void (*leave)();
  // The live objects of the module the allocator counts itself in, or null where
  // nothing a test can read counts it: then only the leak checker of the sanitizer
  // build sees an allocator that outlives its last reference.
  LONG (*live_objects)();
};

// The name of a case of one kind.
inline std::string KindName(const ::testing::TestParamInfo<const AllocatorKind*>& info) {
  return info.param->name;
}

// Where an allocator starts in every case: a new one of its kind, released at the end;
// where the kind counts its objects, no object of the module may be left over then.
class AllocatorSession : public ::testing::Test {
 protected:
  virtual const AllocatorKind& Kind() const = 0;

  void SetUp() override {
    if (Kind().enter != nullptr) Kind().enter();
    live_before_ = Live();
    ASSERT_EQ(Kind().create(&allocator_), S_OK);
  }
  void TearDown() override {
    if (allocator_ != nullptr) {
      EXPECT_EQ(allocator_->Release(), 0u);
    }
    ExpectLive(live_before_);
    if (Kind().leave != nullptr) Kind().leave();
  }

  // The module's live objects now, or 0 when the kind counts none.
  LONG Live() const { return Kind().live_objects != nullptr ? Kind().live_objects() : 0; }
  // Where the kind counts its objects: the module has expected ones alive now.
  void ExpectLive(LONG expected) const {
    if (Kind().live_objects != nullptr) {
      EXPECT_EQ(Kind().live_objects(), expected);
    }
  }

  // Another allocator of the same kind, set to buffers of size and committed.
  IMemAllocator* NewCommitted(LONG buffers, LONG size) {
    IMemAllocator* other = nullptr;
    EXPECT_EQ(Kind().create(&other), S_OK);
    if (other == nullptr) return nullptr;
    ALLOCATOR_PROPERTIES request{buffers, size, 1, 0}, actual{};
    EXPECT_EQ(other->SetProperties(&request, &actual), S_OK);
    EXPECT_EQ(other->Commit(), S_OK);
    return other;
  }

  // Sets the properties and commits.
  void Start(LONG buffers, LONG size, LONG align = 1, LONG prefix = 0) {
    ALLOCATOR_PROPERTIES request{buffers, size, align, prefix}, actual{};
    ASSERT_EQ(allocator_->SetProperties(&request, &actual), S_OK);
    ASSERT_EQ(allocator_->Commit(), S_OK);
  }

  // A sample, asked for with the given GetBuffer flags (null when none came).
  IMediaSample* Take(DWORD flags = 0) {
    IMediaSample* sample = nullptr;
    EXPECT_EQ(allocator_->GetBuffer(&sample, nullptr, nullptr, flags), S_OK);
    return sample;
  }

  // GetBuffer without waiting.
  HRESULT TryTake(IMediaSample** sample) {
    return allocator_->GetBuffer(sample, nullptr, nullptr, AM_GBF_NOWAIT);
  }

  static BYTE* Pointer(IMediaSample* sample) {
    BYTE* data = nullptr;
    EXPECT_EQ(sample->GetPointer(&data), S_OK);
    return data;
  }

  IMemAllocator* allocator_ = nullptr;  // the case's allocator, its reference (null once given up)
  LONG live_before_ = 0;                // the module's live objects before it was made
};

// A case of one kind.
class KindCase : public AllocatorSession, public ::testing::WithParamInterface<const AllocatorKind*> {
 protected:
  const AllocatorKind& Kind() const override { return *GetParam(); }
};

// A pool that SetProperties granted is usable whole: as many samples as granted and no
// more, every buffer aligned, of the granted size with its prefix before it, and none
// sharing a byte with another (each is filled with a mark of its own, and the marks are
// read back after all are written; the sanitizer build checks the writes stay inside).
// Committed on entry; decommitted on return with every sample back.
inline void ExpectPoolOfShape(IMemAllocator* allocator, const ALLOCATOR_PROPERTIES& granted) {
  std::vector<IMediaSample*> samples;
  for (LONG i = 0; i < granted.cBuffers; ++i) {
    IMediaSample* sample = nullptr;
    EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), S_OK) << "sample " << i;
    if (sample != nullptr) samples.push_back(sample);
  }
  IMediaSample* extra = reinterpret_cast<IMediaSample*>(1);
  EXPECT_EQ(allocator->GetBuffer(&extra, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
  EXPECT_EQ(extra, nullptr);

  const auto align = static_cast<std::uintptr_t>(granted.cbAlign);
  const auto span = static_cast<size_t>(granted.cbPrefix) + static_cast<size_t>(granted.cbBuffer);
  std::vector<BYTE*> starts;
  for (size_t i = 0; i < samples.size(); ++i) {
    BYTE* data = nullptr;
    ASSERT_EQ(samples[i]->GetPointer(&data), S_OK);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % align, 0u) << "sample " << i;
    EXPECT_EQ(samples[i]->GetSize(), granted.cbBuffer);
    std::memset(data - granted.cbPrefix, static_cast<int>(0xA0 + i), span);
    starts.push_back(data);
  }
  for (size_t i = 0; i < samples.size(); ++i) {
    const BYTE* first = starts[i] - granted.cbPrefix;
    const BYTE mark = static_cast<BYTE>(0xA0 + i);
    EXPECT_EQ(std::count(first, first + span, mark), static_cast<std::ptrdiff_t>(span)) << "sample " << i;
  }
  std::sort(starts.begin(), starts.end());
  for (size_t i = 1; i < starts.size(); ++i) {
    EXPECT_LE(starts[i - 1] + granted.cbBuffer, starts[i] - granted.cbPrefix);
  }
  for (IMediaSample* sample : samples) sample->Release();
  EXPECT_EQ(allocator->Decommit(), S_OK);
}

// SetProperties(request) on a new allocator answers result. A refusal stores nothing
// (the properties read back as zeros, and Commit has no size); a grant is what
// GetProperties reads back too, and commits to a pool of that shape.
inline void ExpectGrantOrRefusal(IMemAllocator* allocator, ALLOCATOR_PROPERTIES request, HRESULT result,
                                 const ALLOCATOR_PROPERTIES& granted) {
  ALLOCATOR_PROPERTIES actual{-7, -7, -7, -7};
  ASSERT_EQ(allocator->SetProperties(&request, &actual), result);
  ALLOCATOR_PROPERTIES now{-7, -7, -7, -7};
  ASSERT_EQ(allocator->GetProperties(&now), S_OK);
  if (result != S_OK) {
    EXPECT_EQ(now.cBuffers, 0);
    EXPECT_EQ(now.cbBuffer, 0);
    EXPECT_EQ(allocator->Commit(), VFW_E_SIZENOTSET);
    return;
  }
  for (const ALLOCATOR_PROPERTIES& p : {actual, now}) {
    EXPECT_EQ(p.cBuffers, granted.cBuffers);
    EXPECT_EQ(p.cbBuffer, granted.cbBuffer);
    EXPECT_EQ(p.cbAlign, granted.cbAlign);
    EXPECT_EQ(p.cbPrefix, granted.cbPrefix);
  }
  ASSERT_EQ(allocator->Commit(), S_OK);
  ExpectPoolOfShape(allocator, granted);
}

}  // namespace allocator_contract
