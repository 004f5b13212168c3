// The framework's memory allocator and its samples, on one thread: the properties it
// grants, the commit rules, the pool's memory, what a sample carries and forgets, and
// who holds references on whom.
#include "framework/memory_allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/counted_double.h"

namespace {

using test_support::RefCount;

// Runs one allocator through its whole life on a single thread: SetUp creates it, Start sets the
// properties and commits, Take and TryTake draw samples, and TearDown gives the allocator back. A
// sample that is out holds a reference on the allocator, so a test has to return its samples
// before it ends or the final Release will not reach zero. ActiveObjectCount, read before creation
// and compared at the end, shows whether an allocator outlived its test. Derived fixtures reuse
// this path, one with a table of property requests and one with a sample already taken.
class AllocatorTest : public ::testing::Test {
 protected:
  // The count is read before Create, because a live allocator adds one to it. MinimumBuffers is
  // virtual so that a derived fixture can choose the minimum before the allocator exists.
  void SetUp() override {
    live_before_ = ActiveObjectCount;
    ASSERT_EQ(MemoryAllocator::Create(&allocator_, MinimumBuffers()), S_OK);
  }
  // The fewest buffers the allocator under test grants.
  virtual LONG MinimumBuffers() { return 0; }
  // A test that gave up its own reference sets allocator_ to null, which skips the Release here.
  // The object count is compared in both cases.
  void TearDown() override {
    if (allocator_ != nullptr) {
      EXPECT_EQ(allocator_->Release(), 0u);
    }
    EXPECT_EQ(ActiveObjectCount, live_before_);
  }

  // Sets the properties and commits.
  void Start(LONG buffers, LONG size, LONG align = 1, LONG prefix = 0) {
    // SetProperties is refused while the allocator is committed or a sample is out, so a second
    // Start in one test needs a Decommit and all samples back first.
    ALLOCATOR_PROPERTIES request{buffers, size, align, prefix}, actual{};
    ASSERT_EQ(allocator_->SetProperties(&request, &actual), S_OK);
    ASSERT_EQ(allocator_->Commit(), S_OK);
  }

  // With flags 0 GetBuffer waits for a free sample, and on one thread nobody would bring one back.
  // Tests that may find the pool empty pass AM_GBF_NOWAIT. A failure is recorded but does not stop
  // the test, so the result can be null.
  IMediaSample* Take(DWORD flags = 0) {
    IMediaSample* sample = nullptr;
    EXPECT_EQ(allocator_->GetBuffer(&sample, nullptr, nullptr, flags), S_OK);
    return sample;
  }

  // Hands the result code to the caller instead of expecting success, and never waits, so an empty
  // pool shows up as VFW_E_TIMEOUT.
  HRESULT TryTake(IMediaSample** sample) {
    return allocator_->GetBuffer(sample, nullptr, nullptr, AM_GBF_NOWAIT);
  }

  // The address is that of the data itself; a prefix, if one was granted, lies just below it.
  static BYTE* Pointer(IMediaSample* sample) {
    BYTE* data = nullptr;
    EXPECT_EQ(sample->GetPointer(&data), S_OK);
    return data;
  }

  // The test's own single reference, null once the test has released it.
  IMemAllocator* allocator_ = nullptr;
  LONG live_before_ = 0;
};

// One request and its outcome; granted stays zeroed in the refused cases, where it is not read.
struct PropertiesCase {
  const char* name;
  ALLOCATOR_PROPERTIES request;
  HRESULT result;
  ALLOCATOR_PROPERTIES granted;  // when result is S_OK
  LONG minimum_buffers = 0;      // the allocator is created with this minimum count
};

class AllocatorPropertiesTest : public AllocatorTest, public ::testing::WithParamInterface<PropertiesCase> {
 protected:
  // GetParam is usable here because the base SetUp makes this call after the fixture has been
  // constructed.
  LONG MinimumBuffers() override { return GetParam().minimum_buffers; }
};

// A granted pool is usable whole: every buffer aligned, of the granted size, its prefix
// before it, and no two overlapping (the sanitizer build checks the writes stay inside).
TEST_P(AllocatorPropertiesTest, GrantsAPoolOfThatShapeOrRefusesTheRequest) {
  const PropertiesCase& c = GetParam();
  // No case grants -7, so a field that the allocator failed to write cannot pass the comparisons
  // below.
  ALLOCATOR_PROPERTIES request = c.request, actual{-7, -7, -7, -7};
  ASSERT_EQ(allocator_->SetProperties(&request, &actual), c.result);
  ALLOCATOR_PROPERTIES now{-7, -7, -7, -7};
  ASSERT_EQ(allocator_->GetProperties(&now), S_OK);
  if (c.result != S_OK) {
    EXPECT_EQ(now.cBuffers, 0);  // nothing was stored
    EXPECT_EQ(allocator_->Commit(), VFW_E_SIZENOTSET);
    return;
  }
  // What SetProperties reported and what GetProperties reads back must both be the granted values,
  // which can differ from the request: 0 buffers of 0 bytes become 1 of 1.
  for (const ALLOCATOR_PROPERTIES& p : {actual, now}) {
    EXPECT_EQ(p.cBuffers, c.granted.cBuffers);
    EXPECT_EQ(p.cbBuffer, c.granted.cbBuffer);
    EXPECT_EQ(p.cbAlign, c.granted.cbAlign);
    EXPECT_EQ(p.cbPrefix, c.granted.cbPrefix);
  }
  ASSERT_EQ(allocator_->Commit(), S_OK);

  std::vector<IMediaSample*> samples;
  // Not waiting turns a pool with too few buffers into a failed test rather than a hang.
  for (LONG i = 0; i < c.granted.cBuffers; ++i) samples.push_back(Take(AM_GBF_NOWAIT));
  IMediaSample* extra = nullptr;
  // One sample beyond the granted count must fail, so the pool holds exactly that many, no more.
  EXPECT_EQ(TryTake(&extra), VFW_E_TIMEOUT);
  std::vector<BYTE*> starts;
  for (IMediaSample* sample : samples) {
    ASSERT_NE(sample, nullptr);
    BYTE* data = Pointer(sample);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % static_cast<std::uintptr_t>(c.granted.cbAlign), 0u);
    EXPECT_EQ(sample->GetSize(), c.granted.cbBuffer);
    // Writes prefix and buffer in one run. For a prefix of 3 and a size of 100 that is 103 bytes,
    // starting 3 below the data pointer.
    std::memset(data - c.granted.cbPrefix, 0x5A,
                static_cast<size_t>(c.granted.cbPrefix + c.granted.cbBuffer));
    starts.push_back(data);
  }
  // Samples may be handed out in any address order; once sorted, comparing neighbours is enough to
  // rule out every overlap. With size 7, prefix 20 and alignment 8, starts must lie at least 27
  // bytes apart, which the alignment makes 32.
  std::sort(starts.begin(), starts.end());
  for (size_t i = 1; i < starts.size(); ++i) {
    EXPECT_LE(starts[i - 1] + c.granted.cbBuffer, starts[i] - c.granted.cbPrefix);
  }
  for (IMediaSample* sample : samples) sample->Release();
  EXPECT_EQ(allocator_->Decommit(), S_OK);
}

// The minimum only ever raises a valid count: 8 with a minimum of 64 gives 64, 8 with a minimum of
// 4 stays 8, and 0 with a minimum of 3 gives 3. A count of -1 is refused even with a minimum of
// 64.
INSTANTIATE_TEST_SUITE_P(
    Requests, AllocatorPropertiesTest,
    ::testing::Values(
        PropertiesCase{"Plain", {4, 8192, 1, 0}, S_OK, {4, 8192, 1, 0}},
        PropertiesCase{"ZeroCountAndSizeBecomeOne", {0, 0, 1, 0}, S_OK, {1, 1, 1, 0}},
        PropertiesCase{"AlignedWithPrefix", {3, 100, 16, 3}, S_OK, {3, 100, 16, 3}},
        PropertiesCase{"PageAligned", {2, 10, 4096, 0}, S_OK, {2, 10, 4096, 0}},
        PropertiesCase{"PrefixLargerThanAlignment", {3, 7, 8, 20}, S_OK, {3, 7, 8, 20}},
        PropertiesCase{"AlignmentZero", {1, 10, 0, 0}, VFW_E_BADALIGN, {}},
        PropertiesCase{"AlignmentNotAPowerOfTwo", {1, 10, 12, 0}, VFW_E_BADALIGN, {}},
        PropertiesCase{"AlignmentNegative", {1, 10, -4, 0}, VFW_E_BADALIGN, {}},
        PropertiesCase{"NegativeCount", {-1, 10, 1, 0}, E_INVALIDARG, {}},
        PropertiesCase{"NegativeSize", {1, -10, 1, 0}, E_INVALIDARG, {}},
        PropertiesCase{"NegativePrefix", {1, 10, 1, -1}, E_INVALIDARG, {}},
        PropertiesCase{"MinimumRaisesTheCount", {8, 8192, 1, 0}, S_OK, {64, 8192, 1, 0}, 64},
        PropertiesCase{"MinimumBelowTheRequestKeepsIt", {8, 8192, 1, 0}, S_OK, {8, 8192, 1, 0}, 4},
        PropertiesCase{"MinimumForAZeroCount", {0, 0, 1, 0}, S_OK, {3, 1, 1, 0}, 3},
        PropertiesCase{"MinimumStillRefusesANegativeCount", {-1, 10, 1, 0}, E_INVALIDARG, {}, 64}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AllocatorTest, NullPointersAreRefused) {
  ALLOCATOR_PROPERTIES props{1, 10, 1, 0};
  EXPECT_EQ(allocator_->SetProperties(nullptr, &props), E_POINTER);
  EXPECT_EQ(allocator_->SetProperties(&props, nullptr), E_POINTER);
  EXPECT_EQ(allocator_->GetProperties(nullptr), E_POINTER);
  // GetBuffer is tried on a committed allocator, so that E_POINTER is the answer to the null
  // pointer and not hidden behind VFW_E_NOT_COMMITTED.
  Start(1, 10);
  EXPECT_EQ(allocator_->GetBuffer(nullptr, nullptr, nullptr, 0), E_POINTER);
  EXPECT_EQ(allocator_->ReleaseBuffer(nullptr), E_POINTER);
  IMediaSample* sample = Take();
  EXPECT_EQ(sample->GetPointer(nullptr), E_POINTER);
  REFERENCE_TIME t = 0;
  EXPECT_EQ(sample->GetTime(nullptr, &t), E_POINTER);
  EXPECT_EQ(sample->GetTime(&t, nullptr), E_POINTER);
  EXPECT_EQ(sample->GetMediaType(nullptr), E_POINTER);
  sample->Release();
}

TEST_F(AllocatorTest, PoolOversizedFailsCommitAndLeavesTheAllocatorUsable) {
  // Each number is valid alone, so SetProperties accepts them; the product, about 2^62 bytes, only
  // matters when Commit asks for the memory.
  ALLOCATOR_PROPERTIES request{0x7FFFFFFF, 0x7FFFFFFF, 1, 0}, actual{};
  ASSERT_EQ(allocator_->SetProperties(&request, &actual), S_OK);
  EXPECT_EQ(allocator_->Commit(), E_OUTOFMEMORY);
  IMediaSample* sample = nullptr;
  EXPECT_EQ(allocator_->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  // The failed Commit left the allocator decommitted, which is why new properties are accepted
  // here.
  Start(1, 10);
  Take()->Release();
}

TEST_F(AllocatorTest, PropertiesChangeOnlyWhileDecommittedWithEverySampleBack) {
  Start(2, 64);
  ALLOCATOR_PROPERTIES request{3, 128, 1, 0}, actual{};
  EXPECT_EQ(allocator_->SetProperties(&request, &actual), VFW_E_ALREADY_COMMITTED);
  IMediaSample* out = Take();
  // Decommit alone is not enough: with a sample still out, the refusal merely changes from
  // VFW_E_ALREADY_COMMITTED to VFW_E_BUFFERS_OUTSTANDING.
  ASSERT_EQ(allocator_->Decommit(), S_OK);
  EXPECT_EQ(allocator_->SetProperties(&request, &actual), VFW_E_BUFFERS_OUTSTANDING);
  out->Release();
  ASSERT_EQ(allocator_->SetProperties(&request, &actual), S_OK);
  ASSERT_EQ(allocator_->Commit(), S_OK);
  // The new pool has the new shape.
  std::vector<IMediaSample*> samples;
  for (int i = 0; i < 3; ++i) samples.push_back(Take(AM_GBF_NOWAIT));
  for (IMediaSample* sample : samples) {
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->GetSize(), 128);
    sample->Release();
  }
}

TEST_F(AllocatorTest, CommitAndDecommitAreIdempotentAndGetBufferNeedsACommit) {
  // A non-null start value makes it visible that a failed GetBuffer sets the pointer to null.
  IMediaSample* sample = reinterpret_cast<IMediaSample*>(1);
  EXPECT_EQ(allocator_->Commit(), VFW_E_SIZENOTSET);
  // Decommit succeeds even though no Commit has yet done so.
  EXPECT_EQ(allocator_->Decommit(), S_OK);
  Start(1, 10);
  EXPECT_EQ(allocator_->Commit(), S_OK);
  EXPECT_EQ(allocator_->Decommit(), S_OK);
  EXPECT_EQ(allocator_->Decommit(), S_OK);
  // Not committed is not a time-out, with or without waiting.
  EXPECT_EQ(allocator_->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  EXPECT_EQ(sample, nullptr);
  EXPECT_EQ(TryTake(&sample), VFW_E_NOT_COMMITTED);
}

TEST_F(AllocatorTest, NoWaitTimesOutOnAnEmptyPoolAndGetsTheSampleOnceItIsBack) {
  Start(2, 16);
  IMediaSample* a = Take();
  IMediaSample* b = Take();
  ASSERT_NE(a, b);
  IMediaSample* none = reinterpret_cast<IMediaSample*>(1);
  EXPECT_EQ(TryTake(&none), VFW_E_TIMEOUT);
  EXPECT_EQ(none, nullptr);
  // With the other sample still out, this is the only one the next call can return.
  b->Release();
  IMediaSample* again = nullptr;
  ASSERT_EQ(TryTake(&again), S_OK);
  EXPECT_EQ(again, b);
  again->Release();
  a->Release();
}

TEST_F(AllocatorTest, SamplesOutAtDecommitStayValidAndCommitTakesThePoolBackIntoService) {
  Start(2, 32);
  IMediaSample* out = Take();
  BYTE* data = Pointer(out);
  ASSERT_EQ(allocator_->Decommit(), S_OK);
  std::memset(data, 1, 32);  // still the sample's memory (the sanitizer build checks)
  IMediaSample* sample = nullptr;
  EXPECT_EQ(TryTake(&sample), VFW_E_NOT_COMMITTED);

  // Committed again before the sample came back: the same pool, one sample short.
  ASSERT_EQ(allocator_->Commit(), S_OK);
  IMediaSample* other = Take(AM_GBF_NOWAIT);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, out);
  EXPECT_EQ(TryTake(&sample), VFW_E_TIMEOUT);
  std::memset(data, 2, 32);
  out->Release();
  ASSERT_EQ(TryTake(&sample), S_OK);
  EXPECT_EQ(sample, out);
  EXPECT_EQ(Pointer(sample), data);
  sample->Release();
  other->Release();
}

TEST_F(AllocatorTest, SamplesHoldTheAllocatorAndTheLastOneBackDestroysIt) {
  EXPECT_EQ(RefCount(allocator_), 1u);
  EXPECT_EQ(ActiveObjectCount, live_before_ + 1);  // the module's code serves it
  Start(2, 16);
  IMediaSample* a = Take();
  IMediaSample* b = Take();
  // One reference is the test's and two come from the samples that are out. Further references on
  // a sample change its own count only, so the allocator's stays at 3.
  EXPECT_EQ(RefCount(allocator_), 3u);
  EXPECT_EQ(RefCount(a), 1u);
  EXPECT_EQ(a->AddRef(), 2u);
  EXPECT_EQ(a->Release(), 1u);  // still out
  EXPECT_EQ(RefCount(allocator_), 3u);

  ASSERT_EQ(allocator_->Decommit(), S_OK);
  // The two references left belong to the samples, which now keep the allocator and its memory
  // alive by themselves.
  EXPECT_EQ(allocator_->Release(), 2u);
  allocator_ = nullptr;
  std::memset(Pointer(b), 3, 16);
  b->Release();
  EXPECT_EQ(ActiveObjectCount, live_before_ + 1);
  a->Release();  // the last reference: the allocator goes with it
  EXPECT_EQ(ActiveObjectCount, live_before_);
}

TEST_F(AllocatorTest, QueryInterfaceAnswersItsInterfacesOnly) {
  Start(1, 8);
  IMediaSample* sample = Take();
  void* answer = reinterpret_cast<void*>(1);
  EXPECT_EQ(allocator_->QueryInterface(IID_IMediaSample, &answer), E_NOINTERFACE);
  EXPECT_EQ(answer, nullptr);
  EXPECT_EQ(sample->QueryInterface(IID_IMemAllocator, &answer), E_NOINTERFACE);
  EXPECT_EQ(answer, nullptr);
  for (IUnknown* object : {static_cast<IUnknown*>(allocator_), static_cast<IUnknown*>(sample)}) {
    // Each object is asked for its own interface and for IUnknown, and must answer with the same
    // address for both.
    const IID& own = object == allocator_ ? IID_IMemAllocator : IID_IMediaSample;
    for (const IID* iid : {&own, &IID_IUnknown}) {
      ASSERT_EQ(object->QueryInterface(*iid, &answer), S_OK);
      EXPECT_EQ(answer, static_cast<void*>(object));
      // Gives back the reference that the successful QueryInterface added.
      object->Release();
    }
  }
  sample->Release();
}

TEST_F(AllocatorTest, ReleaseBufferTakesBackAnOutSampleOfThisPoolOnly) {
  Start(1, 8);
  IMediaSample* sample = Take();
  sample->AddRef();
  // Back whatever references are left.
  ASSERT_EQ(allocator_->ReleaseBuffer(sample), S_OK);
  EXPECT_EQ(RefCount(allocator_), 1u);
  EXPECT_EQ(allocator_->ReleaseBuffer(sample), E_INVALIDARG);  // already back

  IMemAllocator* other = nullptr;
  ASSERT_EQ(MemoryAllocator::Create(&other), S_OK);
  ALLOCATOR_PROPERTIES request{1, 8, 1, 0}, actual{};
  ASSERT_EQ(other->SetProperties(&request, &actual), S_OK);
  ASSERT_EQ(other->Commit(), S_OK);
  IMediaSample* foreign = nullptr;
  ASSERT_EQ(other->GetBuffer(&foreign, nullptr, nullptr, 0), S_OK);
  // The foreign sample is out and valid, so the refusal can only come from its belonging to
  // another pool.
  EXPECT_EQ(allocator_->ReleaseBuffer(foreign), E_INVALIDARG);
  foreign->Release();
  other->Release();

  IMediaSample* again = Take(AM_GBF_NOWAIT);
  EXPECT_EQ(again, sample);
  again->Release();
}

TEST_F(AllocatorTest, SampleBackInThePoolForgetsEverythingItCarried) {
  Start(1, 64);
  IMediaSample* sample = Take();
  REFERENCE_TIME start = 10, end = 20;
  LONGLONG media_start = 100, media_end = 200;
  BYTE format[3] = {1, 2, 3};
  AM_MEDIA_TYPE type{};
  type.majortype = MEDIATYPE_Stream;
  type.cbFormat = sizeof(format);
  type.pbFormat = format;
  ASSERT_EQ(sample->SetTime(&start, &end), S_OK);
  ASSERT_EQ(sample->SetMediaTime(&media_start, &media_end), S_OK);
  ASSERT_EQ(sample->SetSyncPoint(TRUE), S_OK);
  ASSERT_EQ(sample->SetPreroll(TRUE), S_OK);
  ASSERT_EQ(sample->SetDiscontinuity(TRUE), S_OK);
  ASSERT_EQ(sample->SetActualDataLength(64), S_OK);
  ASSERT_EQ(sample->SetMediaType(&type), S_OK);
  sample->Release();

  // The pool has a single sample, so this is the same object again and anything left over from its
  // first use would show.
  sample = Take();
  EXPECT_EQ(sample->GetTime(&start, &end), VFW_E_SAMPLE_TIME_NOT_SET);
  EXPECT_EQ(sample->GetMediaTime(&media_start, &media_end), VFW_E_MEDIA_TIME_NOT_SET);
  EXPECT_EQ(sample->IsSyncPoint(), S_FALSE);
  EXPECT_EQ(sample->IsPreroll(), S_FALSE);
  EXPECT_EQ(sample->IsDiscontinuity(), S_FALSE);
  EXPECT_EQ(sample->GetActualDataLength(), 0);
  AM_MEDIA_TYPE* carried = reinterpret_cast<AM_MEDIA_TYPE*>(1);
  EXPECT_EQ(sample->GetMediaType(&carried), S_FALSE);
  EXPECT_EQ(carried, nullptr);
  sample->Release();
}

// Keeps one sample of 100 bytes out for the length of the test.
class SampleTest : public AllocatorTest {
 protected:
  void SetUp() override {
    AllocatorTest::SetUp();
    Start(1, 100);
    sample_ = Take();
  }
  void TearDown() override {
    // The sample goes back first, since its reference on the allocator would make the base class's
    // check for zero fail.
    sample_->Release();
    AllocatorTest::TearDown();
  }
  IMediaSample* sample_ = nullptr;
};

TEST_F(SampleTest, TimesAreSetWholeOrHalfAndClearedByNoStart) {
  REFERENCE_TIME start = 5, end = 9, got_start = 0, got_end = 0;
  ASSERT_EQ(sample_->SetTime(&start, &end), S_OK);
  EXPECT_EQ(sample_->GetTime(&got_start, &got_end), S_OK);
  EXPECT_EQ(got_start, 5);
  EXPECT_EQ(got_end, 9);
  // Without an end time the sample reports start plus one, here 5 + 1 = 6, and says so with
  // VFW_S_NO_STOP_TIME. The earlier end of 9 is gone.
  ASSERT_EQ(sample_->SetTime(&start, nullptr), S_OK);
  EXPECT_EQ(sample_->GetTime(&got_start, &got_end), VFW_S_NO_STOP_TIME);
  EXPECT_EQ(got_start, 5);
  EXPECT_EQ(got_end, 6);
  // A null start clears both times, even though an end is passed.
  ASSERT_EQ(sample_->SetTime(nullptr, &end), S_OK);
  EXPECT_EQ(sample_->GetTime(&got_start, &got_end), VFW_E_SAMPLE_TIME_NOT_SET);

  LONGLONG media_start = 7, media_end = 11;
  // Media times have no half-set form: a start without an end is refused, while a null start
  // clears them.
  EXPECT_EQ(sample_->SetMediaTime(&media_start, nullptr), E_POINTER);
  ASSERT_EQ(sample_->SetMediaTime(&media_start, &media_end), S_OK);
  LONGLONG got_media_start = 0, got_media_end = 0;
  EXPECT_EQ(sample_->GetMediaTime(&got_media_start, &got_media_end), S_OK);
  EXPECT_EQ(got_media_start, 7);
  EXPECT_EQ(got_media_end, 11);
  ASSERT_EQ(sample_->SetMediaTime(nullptr, nullptr), S_OK);
  EXPECT_EQ(sample_->GetMediaTime(&got_media_start, &got_media_end), VFW_E_MEDIA_TIME_NOT_SET);
}

TEST_F(SampleTest, ActualLengthStaysWithinTheBuffer) {
  for (LONG length : {0, 1, 100}) {
    EXPECT_EQ(sample_->SetActualDataLength(length), S_OK);
    EXPECT_EQ(sample_->GetActualDataLength(), length);
  }
  // One past the 100-byte buffer and a negative length are both refused, and the last accepted
  // length stays.
  for (LONG length : {101, -1}) EXPECT_EQ(sample_->SetActualDataLength(length), VFW_E_BUFFER_OVERFLOW);
  EXPECT_EQ(sample_->GetActualDataLength(), 100);
}

TEST_F(SampleTest, MediaTypeIsKeptAndHandedOutAsIndependentCopies) {
  BYTE format[4] = {9, 8, 7, 6};
  AM_MEDIA_TYPE type{};
  type.majortype = MEDIATYPE_Stream;
  type.cbFormat = sizeof(format);
  type.pbFormat = format;
  ASSERT_EQ(sample_->SetMediaType(&type), S_OK);
  format[0] = 0;  // the sample kept its own copy

  // The first round changes its copy's first byte to 1; the second must still read 9, so the
  // sample hands out a fresh copy and not its own block.
  for (int round = 0; round < 2; ++round) {
    AM_MEDIA_TYPE* copy = nullptr;
    ASSERT_EQ(sample_->GetMediaType(&copy), S_OK);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(IsEqualGUID(copy->majortype, MEDIATYPE_Stream));
    ASSERT_EQ(copy->cbFormat, 4u);
    EXPECT_NE(copy->pbFormat, format);
    EXPECT_EQ(copy->pbFormat[0], 9);
    copy->pbFormat[0] = 1;  // the caller's to change and free
    // The format block is freed before the record, which holds the only pointer to it.
    CoTaskMemFree(copy->pbFormat);
    CoTaskMemFree(copy);
  }
  // A null type removes the stored one, after which GetMediaType answers S_FALSE.
  ASSERT_EQ(sample_->SetMediaType(nullptr), S_OK);
  AM_MEDIA_TYPE* none = nullptr;
  EXPECT_EQ(sample_->GetMediaType(&none), S_FALSE);
}

}  // namespace
