// The memory allocator's contract on one thread, as cases that run against each
// allocator: the properties it grants or refuses, the commit rules, GetBuffer without
// waiting, who holds references on whom, ReleaseBuffer's ownership, what a sample carries
// and what it forgets when it is back in the pool.
//
// Included by one test file of each executable, which instantiates the cases for its
// allocator with INSTANTIATE_ALLOCATOR_CONTRACT(kind) at namespace scope. GoogleTest
// fails a program that leaves one of these suites out.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "support/allocator_contract.h"

namespace allocator_contract {

using test_support::RefCount;

// One row of the properties table. Rows are copied by value into the test parameter, and the four
// numbers in braces are count, size, alignment and prefix: {3, 100, 64, 12} asks for 3 buffers of
// 100 bytes, aligned to 64, with 12 bytes in front.
struct PropertiesCase {
  // Becomes part of the test's name, so it must be unique in the table and hold just letters,
  // digits and underscores, or GoogleTest rejects it.
  const char* name;
  ALLOCATOR_PROPERTIES request;
  HRESULT result;
  ALLOCATOR_PROPERTIES granted;  // when result is S_OK
};

// The rules: cbAlign a power of two (else VFW_E_BADALIGN), no negative count, size or
// prefix (E_INVALIDARG), 0 buffers or 0 bytes granted as 1, and otherwise the request
// itself, not rounded.
inline const PropertiesCase kPropertiesCases[] = {
    {"Plain", {8, 8192, 1, 0}, S_OK, {8, 8192, 1, 0}},
    {"NoBuffersGetsOne", {0, 10, 1, 0}, S_OK, {1, 10, 1, 0}},
    {"NoBytesGetsOne", {2, 0, 1, 0}, S_OK, {2, 1, 1, 0}},
    {"ZeroCountAndSizeBecomeOne", {0, 0, 1, 0}, S_OK, {1, 1, 1, 0}},
    {"AlignedWithPrefix", {3, 100, 64, 12}, S_OK, {3, 100, 64, 12}},
    {"PrefixNotAMultipleOfTheAlignment", {3, 100, 16, 3}, S_OK, {3, 100, 16, 3}},
    {"PrefixWithoutAlignment", {3, 33, 1, 7}, S_OK, {3, 33, 1, 7}},
    {"SizeNotAMultipleOfTheAlignment", {3, 5, 16, 0}, S_OK, {3, 5, 16, 0}},
    {"PrefixLargerThanAlignment", {3, 7, 8, 20}, S_OK, {3, 7, 8, 20}},
    {"PageAligned", {2, 10, 4096, 0}, S_OK, {2, 10, 4096, 0}},
    {"PageAlignedBufferOverAPage", {3, 4097, 4096, 100}, S_OK, {3, 4097, 4096, 100}},
    {"AlignmentZero", {1, 10, 0, 0}, VFW_E_BADALIGN, {}},
    {"AlignmentNotAPowerOfTwo", {1, 10, 12, 0}, VFW_E_BADALIGN, {}},
    {"AlignmentNegative", {1, 10, -4, 0}, VFW_E_BADALIGN, {}},
    {"NegativeCount", {-1, 10, 1, 0}, E_INVALIDARG, {}},
    {"NegativeSize", {1, -10, 1, 0}, E_INVALIDARG, {}},
    {"NegativePrefix", {1, 10, 1, -1}, E_INVALIDARG, {}},
};

// Pairs an allocator kind with a table row, so a row that fails is reported as a test of its own
// and does not stop the others.
class AllocatorPropertiesTest
    : public AllocatorSession,
      public ::testing::WithParamInterface<std::tuple<const AllocatorKind*, PropertiesCase>> {
 protected:
  // Tells the session which allocator to use. The parameter holds a pointer, so the kind given to
  // the macro has to outlive the tests.
  const AllocatorKind& Kind() const override { return *std::get<0>(GetParam()); }
};

// Joins the two names with an underscore: a kind named Foo and the row Plain give Foo_Plain. The
// names must stay distinct for a kind, since GoogleTest refuses duplicates.
inline std::string KindAndCaseName(
    const ::testing::TestParamInfo<std::tuple<const AllocatorKind*, PropertiesCase>>& info) {
  return std::string(std::get<0>(info.param)->name) + "_" + std::get<1>(info.param).name;
}

TEST_P(AllocatorPropertiesTest, GrantsAPoolOfThatShapeOrRefusesTheRequest) {
  const PropertiesCase& c = std::get<1>(GetParam());
  ExpectGrantOrRefusal(allocator_, c.request, c.result, c.granted);
}

// Adds nothing to KindCase but a suite name, which the macro needs to instantiate these cases with
// the kind alone as their parameter.
class AllocatorTest : public KindCase {};

// The null check has to come before any look at the state: an allocator that is not committed
// still answers E_POINTER, not VFW_E_NOT_COMMITTED.
TEST_P(AllocatorTest, NullPointersAreRefused) {
  ALLOCATOR_PROPERTIES props{1, 10, 1, 0};
  EXPECT_EQ(allocator_->SetProperties(nullptr, &props), E_POINTER);
  EXPECT_EQ(allocator_->SetProperties(&props, nullptr), E_POINTER);
  EXPECT_EQ(allocator_->GetProperties(nullptr), E_POINTER);
  // Before the first commit and after it.
  for (int committed = 0; committed < 2; ++committed) {
    SCOPED_TRACE(committed ? "committed" : "not committed");
    // In the committed round this must fail before a sample is taken. Otherwise the pool's single
    // sample would be lost and there would be none for the Take below.
    EXPECT_EQ(allocator_->GetBuffer(nullptr, nullptr, nullptr, 0), E_POINTER);
    EXPECT_EQ(allocator_->ReleaseBuffer(nullptr), E_POINTER);
    // Runs at the end of the first round, so the second repeats the same calls on a committed
    // pool. The pool stays committed for the sample checks after the loop.
    if (!committed) Start(1, 10);
  }
  IMediaSample* sample = Take();
  ASSERT_NE(sample, nullptr);
  EXPECT_EQ(sample->GetPointer(nullptr), E_POINTER);
  REFERENCE_TIME t = 0;
  // This sample has no times yet, so E_POINTER here also shows that the pointers are checked
  // before VFW_E_SAMPLE_TIME_NOT_SET is considered.
  EXPECT_EQ(sample->GetTime(nullptr, &t), E_POINTER);
  EXPECT_EQ(sample->GetTime(&t, nullptr), E_POINTER);
  EXPECT_EQ(sample->GetMediaType(nullptr), E_POINTER);
  sample->Release();
}

// Request and result are the same record here, so an allocator that clears or fills the result
// before it has read the request would lose values. {0, 0, 4, 2} must come out as {1, 1, 4, 2}.
TEST_P(AllocatorTest, RequestMayBeTheActualRecord) {
  ALLOCATOR_PROPERTIES props{0, 0, 4, 2};
  ASSERT_EQ(allocator_->SetProperties(&props, &props), S_OK);
  EXPECT_EQ(props.cBuffers, 1);
  EXPECT_EQ(props.cbBuffer, 1);
  EXPECT_EQ(props.cbAlign, 4);
  EXPECT_EQ(props.cbPrefix, 2);
}

TEST_P(AllocatorTest, PoolOversizedFailsCommitAndLeavesTheAllocatorUsable) {
  // Both numbers are in range, so SetProperties grants them and the failure is left to Commit. The
  // product is 2^62 - 2^32 + 1, whose low 32 bits are 1: a size computed in 32 bits would look
  // like a tiny pool and succeed.
  ALLOCATOR_PROPERTIES request{0x7FFFFFFF, 0x7FFFFFFF, 1, 0}, actual{};
  ASSERT_EQ(allocator_->SetProperties(&request, &actual), S_OK);
  EXPECT_EQ(allocator_->Commit(), E_OUTOFMEMORY);
  // A value that is neither null nor a real sample, so the check for null below proves that the
  // failing GetBuffer wrote its output. It must not be dereferenced. Other cases use the same
  // marker.
  IMediaSample* sample = reinterpret_cast<IMediaSample*>(1);
  EXPECT_EQ(allocator_->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  EXPECT_EQ(sample, nullptr);
  // A modest shape has to work straight after the failure, so the failed Commit may not leave the
  // allocator half committed.
  Start(1, 10);
  IMediaSample* taken = Take();
  ASSERT_NE(taken, nullptr);
  taken->Release();
}

// Walks through three states with one request: refused while committed, refused while decommitted
// with a sample out, granted once that sample is back.
TEST_P(AllocatorTest, PropertiesChangeOnlyWhileDecommittedWithEverySampleBack) {
  Start(2, 64);
  ALLOCATOR_PROPERTIES request{3, 128, 1, 0}, actual{};
  EXPECT_EQ(allocator_->SetProperties(&request, &actual), VFW_E_ALREADY_COMMITTED);
  IMediaSample* out = Take();
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(allocator_->Decommit(), S_OK);
  // Decommit itself succeeds with a sample out. What the outstanding sample blocks is the change
  // of shape, because its memory still belongs to the old pool.
  EXPECT_EQ(allocator_->SetProperties(&request, &actual), VFW_E_BUFFERS_OUTSTANDING);
  out->Release();
  ASSERT_EQ(allocator_->SetProperties(&request, &actual), S_OK);
  ASSERT_EQ(allocator_->Commit(), S_OK);
  // The new pool has the new shape.
  std::vector<IMediaSample*> samples;
  // The old pool had two samples of 64 bytes. Three are held at the same time before the first
  // goes back, so one sample cannot be counted twice, and not waiting turns a missing third into a
  // failure instead of a hang.
  for (int i = 0; i < 3; ++i) samples.push_back(Take(AM_GBF_NOWAIT));
  for (IMediaSample* sample : samples) {
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->GetSize(), 128);
    sample->Release();
  }
}

TEST_P(AllocatorTest, CommitAndDecommitAreIdempotentAndGetBufferNeedsACommit) {
  IMediaSample* sample = reinterpret_cast<IMediaSample*>(1);
  // No properties have been set yet, so there is no shape to commit. Decommit, by contrast,
  // succeeds even before a first commit.
  EXPECT_EQ(allocator_->Commit(), VFW_E_SIZENOTSET);
  EXPECT_EQ(allocator_->Decommit(), S_OK);
  EXPECT_EQ(allocator_->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  EXPECT_EQ(sample, nullptr);
  Start(1, 10);
  // Start has committed already, so this is the repeated Commit.
  EXPECT_EQ(allocator_->Commit(), S_OK);
  EXPECT_EQ(allocator_->Decommit(), S_OK);
  EXPECT_EQ(allocator_->Decommit(), S_OK);
  // Not committed is not a time-out, with or without waiting.
  sample = reinterpret_cast<IMediaSample*>(1);
  // With flags 0 GetBuffer would wait on an empty committed pool. Here it has to return at once,
  // since no sample can come back into service without a Commit.
  EXPECT_EQ(allocator_->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  EXPECT_EQ(sample, nullptr);
  EXPECT_EQ(TryTake(&sample), VFW_E_NOT_COMMITTED);
}

TEST_P(AllocatorTest, NoWaitTimesOutOnAnEmptyPoolAndGetsTheSampleOnceItIsBack) {
  Start(2, 16);
  IMediaSample* a = Take();
  IMediaSample* b = Take();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(a, b);
  IMediaSample* none = reinterpret_cast<IMediaSample*>(1);
  EXPECT_EQ(TryTake(&none), VFW_E_TIMEOUT);
  EXPECT_EQ(none, nullptr);
  // A count of 0 means back in the pool, not destroyed: the same object is handed out again below.
  EXPECT_EQ(b->Release(), 0u);
  IMediaSample* again = nullptr;
  ASSERT_EQ(TryTake(&again), S_OK);
  // The other sample is still out, so b is the one the pool can give.
  EXPECT_EQ(again, b);
  again->Release();
  a->Release();
}

// A pool of one makes the sample's whereabouts visible: while it is out a request without waiting
// times out, and once it is back the request succeeds.
TEST_P(AllocatorTest, SampleIsHandedOutWithOneReferenceAndGoesBackWithItsLast) {
  Start(1, 10);
  IMediaSample* sample = Take();
  ASSERT_NE(sample, nullptr);
  EXPECT_EQ(RefCount(sample), 1u);
  EXPECT_EQ(sample->AddRef(), 2u);
  EXPECT_EQ(sample->Release(), 1u);  // still out
  IMediaSample* none = nullptr;
  // The count went from 2 to 1, so the sample must not have gone back yet.
  EXPECT_EQ(TryTake(&none), VFW_E_TIMEOUT);
  EXPECT_EQ(sample->Release(), 0u);
  sample = Take(AM_GBF_NOWAIT);
  ASSERT_NE(sample, nullptr);
  sample->Release();
}

TEST_P(AllocatorTest, QueryInterfaceAnswersItsInterfacesOnly) {
  Start(1, 8);
  IMediaSample* sample = Take();
  ASSERT_NE(sample, nullptr);
  void* answer = reinterpret_cast<void*>(1);
  EXPECT_EQ(allocator_->QueryInterface(IID_IMediaSample, &answer), E_NOINTERFACE);
  EXPECT_EQ(answer, nullptr);
  // A sample holds on to its allocator but must not answer for it, so IID_IMemAllocator is refused
  // just like the unrelated IID_IPin.
  for (const IID* foreign : {&IID_IMemAllocator, &IID_IPin}) {
    answer = reinterpret_cast<void*>(1);
    EXPECT_EQ(sample->QueryInterface(*foreign, &answer), E_NOINTERFACE);
    EXPECT_EQ(answer, nullptr);
  }
  // Both objects are asked through IUnknown, so one loop checks the allocator and the sample, each
  // against its own interface and IID_IUnknown.
  for (IUnknown* object : {static_cast<IUnknown*>(allocator_), static_cast<IUnknown*>(sample)}) {
    const IID& own = object == allocator_ ? IID_IMemAllocator : IID_IMediaSample;
    for (const IID* iid : {&own, &IID_IUnknown}) {
      ASSERT_EQ(object->QueryInterface(*iid, &answer), S_OK);
      // Both identifiers must yield the very same address. COM relies on the IUnknown pointer to
      // tell whether two interfaces belong to one object.
      EXPECT_EQ(answer, static_cast<void*>(object));
      // Gives up the reference that the successful QueryInterface added. If it stayed, the sample
      // would not go back to the pool and the allocator would outlive the case.
      object->Release();
    }
  }
  sample->Release();
}

// The allocator's count is the test's own reference plus one for each sample out: 1 before any is
// taken, 3 with a and b out, 2 when the test lets go, 0 after both are back.
TEST_P(AllocatorTest, SamplesHoldTheAllocatorAndTheLastOneBackDestroysIt) {
  EXPECT_EQ(RefCount(allocator_), 1u);
  ExpectLive(live_before_ + 1);  // the module's code serves it
  Start(2, 16);
  IMediaSample* a = Take();
  IMediaSample* b = Take();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(RefCount(allocator_), 3u);
  EXPECT_EQ(a->AddRef(), 2u);
  EXPECT_EQ(a->Release(), 1u);  // still out
  // Still 3, because an extra reference on a sample is not passed on to the allocator: the hold is
  // per sample out, not per reference.
  EXPECT_EQ(RefCount(allocator_), 3u);

  ASSERT_EQ(allocator_->Decommit(), S_OK);
  EXPECT_EQ(allocator_->Release(), 2u);
  // The test's reference is spent, so the pointer must not be used or released again, even though
  // the two samples keep the object alive for now.
  allocator_ = nullptr;
  // Writes all 16 bytes after the Decommit and after the test's own Release: the memory must last
  // as long as a sample is out.
  std::memset(Pointer(b), 3, 16);
  b->Release();
  ExpectLive(live_before_ + 1);
  a->Release();  // the last reference: the allocator goes with it
  ExpectLive(live_before_);
}

// Not decommitted: the last sample back still ends the allocator, pool and all.
TEST_P(AllocatorTest, SampleKeepsACommittedAllocatorAlive) {
  Start(1, 64);
  IMediaSample* sample = Take();
  ASSERT_NE(sample, nullptr);
  EXPECT_EQ(allocator_->Release(), 1u);  // the sample's reference is left
  allocator_ = nullptr;
  std::memset(Pointer(sample), 0x5A, 64);
  EXPECT_EQ(sample->SetActualDataLength(64), S_OK);
  // This one call returns the sample and drops the last reference on the allocator, so the result
  // 0 has to be settled before the pool is destroyed under it.
  EXPECT_EQ(sample->Release(), 0u);
  ExpectLive(live_before_);
}

TEST_P(AllocatorTest, SamplesOutAtDecommitStayValidAndCommitTakesThePoolBackIntoService) {
  Start(2, 32);
  IMediaSample* out = Take();
  ASSERT_NE(out, nullptr);
  BYTE* data = Pointer(out);
  ASSERT_EQ(allocator_->Decommit(), S_OK);
  std::memset(data, 1, 32);  // still the sample's memory (the sanitizer build checks)
  IMediaSample* sample = nullptr;
  EXPECT_EQ(allocator_->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  EXPECT_EQ(TryTake(&sample), VFW_E_NOT_COMMITTED);

  // Committed again before the sample came back: the same pool, one sample short.
  ASSERT_EQ(allocator_->Commit(), S_OK);
  // One of the two samples is still out, so this takes the remaining one, and the next request
  // must time out.
  IMediaSample* other = Take(AM_GBF_NOWAIT);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, out);
  EXPECT_EQ(TryTake(&sample), VFW_E_TIMEOUT);
  std::memset(data, 2, 32);
  out->Release();
  ASSERT_EQ(TryTake(&sample), S_OK);
  // The sample taken before the Decommit goes back into the recommitted pool, with the same memory
  // as before.
  EXPECT_EQ(sample, out);
  EXPECT_EQ(Pointer(sample), data);
  // Here out merely receives the result. The sample it named is now held through sample, which is
  // why the releases below use sample and other.
  EXPECT_EQ(TryTake(&out), VFW_E_TIMEOUT);  // two samples, both out
  sample->Release();
  other->Release();

  // With every sample back a Decommit lets the pool go; the next Commit makes a new one.
  ASSERT_EQ(allocator_->Decommit(), S_OK);
  ASSERT_EQ(allocator_->Commit(), S_OK);
  sample = Take(AM_GBF_NOWAIT);
  ASSERT_NE(sample, nullptr);
  sample->Release();
}

TEST_P(AllocatorTest, ReleaseBufferTakesBackAnOutSampleOfThisPoolOnly) {
  Start(1, 8);
  IMediaSample* sample = Take();
  ASSERT_NE(sample, nullptr);
  // Raises the count to 2, so that the call below has to take the sample back with references
  // still on it. After it the test must not call Release for either of them.
  sample->AddRef();
  // Back whatever references are left.
  ASSERT_EQ(allocator_->ReleaseBuffer(sample), S_OK);
  // Down to the test's own reference: the sample's hold on the allocator went with it.
  EXPECT_EQ(RefCount(allocator_), 1u);
  EXPECT_EQ(allocator_->ReleaseBuffer(sample), E_INVALIDARG);  // already back

  // Same shape as the first pool, so the refusal below can rest on nothing but whose sample it is.
  IMemAllocator* other = NewCommitted(1, 8);
  ASSERT_NE(other, nullptr);
  IMediaSample* foreign = nullptr;
  ASSERT_EQ(other->GetBuffer(&foreign, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(allocator_->ReleaseBuffer(foreign), E_INVALIDARG);
  // The refused call left the reference with the test, which still has to release it to the pool
  // it came from.
  foreign->Release();
  other->Release();

  IMediaSample* again = Take(AM_GBF_NOWAIT);
  EXPECT_EQ(again, sample);
  // The check above does not end the case when it fails, so again may be null here.
  if (again != nullptr) again->Release();
}

// Whichever way it comes back: its last Release or ReleaseBuffer.
TEST_P(AllocatorTest, SampleBackInThePoolForgetsEverythingItCarried) {
  Start(1, 64);
  // Both rounds use the same pool of one, so the second also starts from the sample that the first
  // gave back.
  for (bool through_release_buffer : {false, true}) {
    SCOPED_TRACE(through_release_buffer ? "ReleaseBuffer" : "Release");
    IMediaSample* sample = Take();
    ASSERT_NE(sample, nullptr);
    // Every value set from here on differs from a fresh sample's, so whatever is not reset shows
    // up in the checks after the second Take.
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
    ASSERT_EQ(sample->SetActualDataLength(50), S_OK);
    ASSERT_EQ(sample->SetMediaType(&type), S_OK);
    if (through_release_buffer) {
      // Takes the place of Release. Doing both would drop a reference the test no longer has.
      ASSERT_EQ(allocator_->ReleaseBuffer(sample), S_OK);
    } else {
      ASSERT_EQ(sample->Release(), 0u);
    }

    sample = Take(AM_GBF_NOWAIT);  // the pool's only one
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->GetTime(&start, &end), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(sample->GetMediaTime(&media_start, &media_end), VFW_E_MEDIA_TIME_NOT_SET);
    EXPECT_EQ(sample->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(sample->IsPreroll(), S_FALSE);
    EXPECT_EQ(sample->IsDiscontinuity(), S_FALSE);
    // The actual length falls back to 0, not to the buffer size, while the size of 64 belongs to
    // the pool and stays.
    EXPECT_EQ(sample->GetActualDataLength(), 0);
    EXPECT_EQ(sample->GetSize(), 64);
    AM_MEDIA_TYPE* carried = reinterpret_cast<AM_MEDIA_TYPE*>(1);
    EXPECT_EQ(sample->GetMediaType(&carried), S_FALSE);
    EXPECT_EQ(carried, nullptr);
    sample->Release();
  }
}

// A sample of a pool of one, taken before each case and given back after it.
class SampleTest : public KindCase {
 protected:
  // A failed ASSERT in the base SetUp returns from that function alone, so this one has to look
  // for the failure before it uses the allocator.
  void SetUp() override {
    KindCase::SetUp();
    if (HasFatalFailure()) return;
    Start(1, 100);
    sample_ = Take();
    ASSERT_NE(sample_, nullptr);
  }
  // The sample goes back before the base class tears down, because it holds a reference on the
  // allocator. It is null when SetUp stopped early.
  void TearDown() override {
    if (sample_ != nullptr) sample_->Release();
    KindCase::TearDown();
  }
  IMediaSample* sample_ = nullptr;  // the sample, the case's reference
};

TEST_P(SampleTest, TimesAreSetWholeOrHalfAndClearedByNoStart) {
  REFERENCE_TIME start = -1, end = -1;
  EXPECT_EQ(sample_->GetTime(&start, &end), VFW_E_SAMPLE_TIME_NOT_SET);
  REFERENCE_TIME set_start = 8192, set_end = 16384;
  ASSERT_EQ(sample_->SetTime(&set_start, &set_end), S_OK);
  ASSERT_EQ(sample_->GetTime(&start, &end), S_OK);
  EXPECT_EQ(start, 8192);
  EXPECT_EQ(end, 16384);
  ASSERT_EQ(sample_->SetTime(&set_start, nullptr), S_OK);
  // Without an end, GetTime reports one unit after the start, 8192 + 1 = 8193, and says so with a
  // success code other than S_OK.
  ASSERT_EQ(sample_->GetTime(&start, &end), VFW_S_NO_STOP_TIME);
  EXPECT_EQ(start, 8192);
  EXPECT_EQ(end, 8193);
  // No start clears the times, whether an end is given or not.
  ASSERT_EQ(sample_->SetTime(nullptr, &set_end), S_OK);
  EXPECT_EQ(sample_->GetTime(&start, &end), VFW_E_SAMPLE_TIME_NOT_SET);
  ASSERT_EQ(sample_->SetTime(&set_start, &set_end), S_OK);
  ASSERT_EQ(sample_->SetTime(nullptr, nullptr), S_OK);
  EXPECT_EQ(sample_->GetTime(&start, &end), VFW_E_SAMPLE_TIME_NOT_SET);
  EXPECT_EQ(sample_->GetTime(nullptr, &end), E_POINTER);
  EXPECT_EQ(sample_->GetTime(&start, nullptr), E_POINTER);
}

TEST_P(SampleTest, MediaTimesAreSetWholeOrCleared) {
  LONGLONG start = -1, end = -1;
  EXPECT_EQ(sample_->GetMediaTime(&start, &end), VFW_E_MEDIA_TIME_NOT_SET);
  LONGLONG set_start = 5, set_end = 9;
  // Unlike SetTime, a start without an end is refused here: media times are set as a pair or not
  // at all.
  EXPECT_EQ(sample_->SetMediaTime(&set_start, nullptr), E_POINTER);
  ASSERT_EQ(sample_->SetMediaTime(&set_start, &set_end), S_OK);
  ASSERT_EQ(sample_->GetMediaTime(&start, &end), S_OK);
  EXPECT_EQ(start, 5);
  EXPECT_EQ(end, 9);
  ASSERT_EQ(sample_->SetMediaTime(nullptr, nullptr), S_OK);
  EXPECT_EQ(sample_->GetMediaTime(&start, &end), VFW_E_MEDIA_TIME_NOT_SET);
}

// The buffer has 100 bytes, so 100 is the largest length accepted and 101 the first refused. A
// negative length gets the same overflow code. The accepted 42 stands just before the refused
// rows, so the last check can show that they left it alone.
TEST_P(SampleTest, ActualLengthStaysWithinTheBuffer) {
  EXPECT_EQ(sample_->GetActualDataLength(), 0);
  struct {
    LONG length;
    HRESULT result;
  } cases[] = {{100, S_OK},
               {0, S_OK},
               {1, S_OK},
               {42, S_OK},
               {101, VFW_E_BUFFER_OVERFLOW},
               {-1, VFW_E_BUFFER_OVERFLOW}};
  for (const auto& c : cases) {
    EXPECT_EQ(sample_->SetActualDataLength(c.length), c.result) << c.length;
    if (c.result == S_OK) {
      EXPECT_EQ(sample_->GetActualDataLength(), c.length);
    }
  }
  EXPECT_EQ(sample_->GetActualDataLength(), 42);  // the refused ones changed nothing
}

TEST_P(SampleTest, FlagsAreSetAndClearedEachOnItsOwn) {
  struct Flag {
    const char* name;
    // The calling convention is part of a member pointer's type, so it must match the interface's
    // on 32-bit Windows. Calls through the pointer still reach the sample's own override.
    HRESULT (STDMETHODCALLTYPE IMediaSample::*get)();
    HRESULT (STDMETHODCALLTYPE IMediaSample::*set)(BOOL);
  } flags[] = {{"sync point", &IMediaSample::IsSyncPoint, &IMediaSample::SetSyncPoint},
               {"preroll", &IMediaSample::IsPreroll, &IMediaSample::SetPreroll},
               {"discontinuity", &IMediaSample::IsDiscontinuity, &IMediaSample::SetDiscontinuity}};
  for (const Flag& f : flags) {
    SCOPED_TRACE(f.name);
    // The getters answer with S_OK or S_FALSE, both of which are success codes, so the checks
    // compare the exact value.
    EXPECT_EQ((sample_->*f.get)(), S_FALSE);
    EXPECT_EQ((sample_->*f.set)(TRUE), S_OK);
    EXPECT_EQ((sample_->*f.get)(), S_OK);
    // With one flag set the other two must still read S_FALSE, which fails if two flags share
    // storage.
    for (const Flag& other : flags) {
      if (&other != &f) {
        EXPECT_EQ((sample_->*other.get)(), S_FALSE) << other.name;
      }
    }
    EXPECT_EQ((sample_->*f.set)(FALSE), S_OK);
    EXPECT_EQ((sample_->*f.get)(), S_FALSE);
  }
}

// Follows ownership in both directions: the sample copies what it is given, and each GetMediaType
// returns a fresh copy that the caller frees.
TEST_P(SampleTest, MediaTypeIsKeptAndHandedOutAsIndependentCopies) {
  AM_MEDIA_TYPE* got = reinterpret_cast<AM_MEDIA_TYPE*>(1);
  EXPECT_EQ(sample_->GetMediaType(nullptr), E_POINTER);
  ASSERT_EQ(sample_->GetMediaType(&got), S_FALSE);
  EXPECT_EQ(got, nullptr);

  BYTE format[5] = {1, 2, 3, 4, 5};
  AM_MEDIA_TYPE type{};
  type.majortype = MEDIATYPE_Stream;
  type.subtype = MEDIATYPE_Audio;
  type.formattype = FORMAT_None;
  type.lSampleSize = 1;
  type.cbFormat = sizeof(format);
  type.pbFormat = format;
  ASSERT_EQ(sample_->SetMediaType(&type), S_OK);
  format[0] = 99;  // the sample kept its own copy

  // The first round changes its copy and frees it. The second must still read 1 in the first
  // format byte, not 7 and not the caller's 99.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    AM_MEDIA_TYPE* copy = nullptr;
    ASSERT_EQ(sample_->GetMediaType(&copy), S_OK);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(IsEqualGUID(copy->majortype, MEDIATYPE_Stream));
    EXPECT_TRUE(IsEqualGUID(copy->subtype, MEDIATYPE_Audio));
    EXPECT_TRUE(IsEqualGUID(copy->formattype, FORMAT_None));
    EXPECT_EQ(copy->lSampleSize, 1u);
    ASSERT_EQ(copy->cbFormat, sizeof(format));
    EXPECT_NE(copy->pbFormat, format);
    EXPECT_EQ(copy->pbFormat[0], 1);
    EXPECT_EQ(copy->pbFormat[4], 5);
    copy->pbFormat[0] = 7;  // the caller's to change and free
    // The format block goes first, since its address is stored in the record freed next.
    CoTaskMemFree(copy->pbFormat);
    CoTaskMemFree(copy);
  }
  // A null type clears the stored one, after which the sample answers S_FALSE and null as it did
  // at the start.
  ASSERT_EQ(sample_->SetMediaType(nullptr), S_OK);
  got = reinterpret_cast<AM_MEDIA_TYPE*>(1);
  EXPECT_EQ(sample_->GetMediaType(&got), S_FALSE);
  EXPECT_EQ(got, nullptr);
}

}  // namespace allocator_contract

// Runs the cases above against kind, an AllocatorKind.
#define INSTANTIATE_ALLOCATOR_CONTRACT(kind)                                               \
  namespace allocator_contract {                                                           \
  INSTANTIATE_TEST_SUITE_P(Contract, AllocatorPropertiesTest,                              \
                           ::testing::Combine(::testing::Values(&(kind)),                  \
                                              ::testing::ValuesIn(kPropertiesCases)),      \
                           KindAndCaseName);                                               \
  INSTANTIATE_TEST_SUITE_P(Contract, AllocatorTest, ::testing::Values(&(kind)), KindName); \
  INSTANTIATE_TEST_SUITE_P(Contract, SampleTest, ::testing::Values(&(kind)), KindName);    \
  }                                                                                        \
  static_assert(true, "")
