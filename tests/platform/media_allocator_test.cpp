// The memory allocator and its samples, on one thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "media_allocator_fixture.h"
#include "platform/com.h"
#include "platform/dshow.h"

namespace {

// Drives the allocator through its life cycle: properties are set, Commit makes the pool
// available, GetBuffer hands out samples, and the last Release of a sample returns it to the pool.
// Start and Take from the base fixture cover the first steps, and tests of refusals call the
// allocator directly. MediaSampleTest works on a pool of one sample, so that giving it back and
// taking it again must yield the same object. A sample that is out also holds a reference on its
// allocator, so tests give back what they take. Requests that could block use AM_GBF_NOWAIT, since
// no other thread would return a sample.
class MemoryAllocatorTest : public media_allocator_test::AllocatorFixture {};

TEST_F(MemoryAllocatorTest, CreationRefusesAggregationAndUnknownInterfaces) {
  IUnknown* object = nullptr;
  // The allocator serves here merely as a non-null outer object; any aggregation request must be
  // refused.
  EXPECT_EQ(CLASS_E_NOAGGREGATION, CoCreateInstance(CLSID_MemoryAllocator, allocator_, CLSCTX_INPROC_SERVER,
                                                    IID_IUnknown, reinterpret_cast<void**>(&object)));
  EXPECT_EQ(nullptr, object);
  // IPin is an interface that the allocator does not offer.
  EXPECT_EQ(E_NOINTERFACE, CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IPin,
                                            reinterpret_cast<void**>(&object)));
  EXPECT_EQ(nullptr, object);
}

// One request with its expected outcome. Refused rows leave granted zeroed, and the test returns
// before reading it.
struct PropertiesCase {
  const char* name;
  ALLOCATOR_PROPERTIES request;
  HRESULT result;
  ALLOCATOR_PROPERTIES granted;  // when result is S_OK
};

// WithParamInterface adds just the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class AllocatorPropertiesTest : public MemoryAllocatorTest,
                                public ::testing::WithParamInterface<PropertiesCase> {};

TEST_P(AllocatorPropertiesTest, GrantsOrRefusesTheRequest) {
  const PropertiesCase& c = GetParam();
  // The -7 fields match no expected grant, so a field that SetProperties leaves unwritten shows
  // up.
  ALLOCATOR_PROPERTIES request = c.request, actual{-7, -7, -7, -7};
  ASSERT_EQ(c.result, allocator_->SetProperties(&request, &actual));
  ALLOCATOR_PROPERTIES now{};
  ASSERT_EQ(S_OK, allocator_->GetProperties(&now));
  if (c.result != S_OK) {
    EXPECT_EQ(0, now.cBuffers);  // nothing was stored
    // Without accepted properties there is no pool to build, so Commit is refused as well.
    EXPECT_EQ(VFW_E_SIZENOTSET, allocator_->Commit());
    return;
  }
  // What the call reported and what the allocator stored must both equal the grant.
  for (const ALLOCATOR_PROPERTIES& p : {actual, now}) {
    EXPECT_EQ(c.granted.cBuffers, p.cBuffers);
    EXPECT_EQ(c.granted.cbBuffer, p.cbBuffer);
    EXPECT_EQ(c.granted.cbAlign, p.cbAlign);
    EXPECT_EQ(c.granted.cbPrefix, p.cbPrefix);
  }
  EXPECT_EQ(S_OK, allocator_->Commit());
  EXPECT_EQ(S_OK, allocator_->Decommit());
}

// Zero buffers or zero bytes are raised to one: {0, 10, 1, 0} becomes {1, 10, 1, 0}. An alignment
// must be a positive power of two, so 24 fails although it is a multiple of 8. Negative counts,
// sizes and prefixes are refused rather than adjusted.
INSTANTIATE_TEST_SUITE_P(
    Requests, AllocatorPropertiesTest,
    ::testing::Values(PropertiesCase{"Plain", {8, 8192, 1, 0}, S_OK, {8, 8192, 1, 0}},
                      PropertiesCase{"AlignedWithPrefix", {3, 100, 64, 12}, S_OK, {3, 100, 64, 12}},
                      PropertiesCase{"NoBuffersGetsOne", {0, 10, 1, 0}, S_OK, {1, 10, 1, 0}},
                      PropertiesCase{"NoBytesGetsOne", {2, 0, 1, 0}, S_OK, {2, 1, 1, 0}},
                      PropertiesCase{"AlignZero", {1, 10, 0, 0}, VFW_E_BADALIGN, {}},
                      PropertiesCase{"AlignNotPowerOfTwo", {1, 10, 24, 0}, VFW_E_BADALIGN, {}},
                      PropertiesCase{"AlignNegative", {1, 10, -4, 0}, VFW_E_BADALIGN, {}},
                      PropertiesCase{"NegativeBuffers", {-1, 10, 1, 0}, E_INVALIDARG, {}},
                      PropertiesCase{"NegativeSize", {1, -10, 1, 0}, E_INVALIDARG, {}},
                      PropertiesCase{"NegativePrefix", {1, 10, 1, -1}, E_INVALIDARG, {}}),
    [](const ::testing::TestParamInfo<PropertiesCase>& info) { return std::string(info.param.name); });

TEST_F(MemoryAllocatorTest, NullArgumentsAreRefused) {
  // A valid request, which leaves the null pointer as the only reason for a refusal.
  ALLOCATOR_PROPERTIES props{1, 1, 1, 0};
  EXPECT_EQ(E_POINTER, allocator_->SetProperties(nullptr, &props));
  EXPECT_EQ(E_POINTER, allocator_->SetProperties(&props, nullptr));
  EXPECT_EQ(E_POINTER, allocator_->GetProperties(nullptr));
  EXPECT_EQ(E_POINTER, allocator_->GetBuffer(nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(E_POINTER, allocator_->ReleaseBuffer(nullptr));
}

TEST_F(MemoryAllocatorTest, RequestMayBeTheActualRecord) {
  ALLOCATOR_PROPERTIES props{0, 0, 4, 2};
  // With one record for both arguments, the request must be read before the grant is written over
  // it. The alignment and prefix must survive while both zeros become 1.
  ASSERT_EQ(S_OK, allocator_->SetProperties(&props, &props));
  EXPECT_EQ(1, props.cBuffers);
  EXPECT_EQ(1, props.cbBuffer);
  EXPECT_EQ(4, props.cbAlign);
  EXPECT_EQ(2, props.cbPrefix);
}

TEST_F(MemoryAllocatorTest, TooLargeAPoolFailsCommit) {
  ALLOCATOR_PROPERTIES request{0x7FFFFFFF, 0x7FFFFFFF, 1, 0}, actual{};
  // The request is accepted because its fields are valid one by one. Only Commit needs the memory,
  // about 4.6 * 10^18 bytes, and fails.
  ASSERT_EQ(S_OK, allocator_->SetProperties(&request, &actual));
  EXPECT_EQ(E_OUTOFMEMORY, allocator_->Commit());
  IMediaSample* sample = nullptr;
  // The failed Commit must leave the allocator uncommitted, so this request is refused at once
  // instead of waiting.
  EXPECT_EQ(VFW_E_NOT_COMMITTED, allocator_->GetBuffer(&sample, nullptr, nullptr, 0));
}

TEST_F(MemoryAllocatorTest, PropertiesAreFixedWhileCommittedOrSamplesAreOut) {
  Start(2, 10);
  ALLOCATOR_PROPERTIES request{4, 20, 1, 0}, actual{};
  EXPECT_EQ(VFW_E_ALREADY_COMMITTED, allocator_->SetProperties(&request, &actual));
  IMediaSample* sample = Take();
  ASSERT_NE(nullptr, sample);
  // Decommit succeeds with a sample still out, but the old pool has to stay until that sample
  // returns, so the properties remain locked for another reason.
  ASSERT_EQ(S_OK, allocator_->Decommit());
  EXPECT_EQ(VFW_E_BUFFERS_OUTSTANDING, allocator_->SetProperties(&request, &actual));
  sample->Release();
  // The returning sample was the last one out, which frees the properties for change.
  EXPECT_EQ(S_OK, allocator_->SetProperties(&request, &actual));
  EXPECT_EQ(S_OK, allocator_->Commit());
  IMediaSample* bigger = Take();
  // The new size shows that the second Commit built a new pool instead of reusing the 10-byte one.
  EXPECT_EQ(20, bigger->GetSize());
  bigger->Release();
}

TEST_F(MemoryAllocatorTest, CommitAndDecommitAreIdempotent) {
  Start(1, 10);
  EXPECT_EQ(S_OK, allocator_->Commit());
  EXPECT_EQ(S_OK, allocator_->Decommit());
  EXPECT_EQ(S_OK, allocator_->Decommit());
  // A non-null junk pointer that is never followed; it shows that a failed GetBuffer stores null.
  IMediaSample* sample = reinterpret_cast<IMediaSample*>(this);
  EXPECT_EQ(VFW_E_NOT_COMMITTED, allocator_->GetBuffer(&sample, nullptr, nullptr, 0));
  EXPECT_EQ(nullptr, sample);
}

TEST_F(MemoryAllocatorTest, GetBufferWithoutWaitTimesOutWhenAllSamplesAreOut) {
  Start(2, 10);
  IMediaSample* first = Take();
  IMediaSample* second = Take();
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  EXPECT_NE(first, second);
  IMediaSample* third = nullptr;
  EXPECT_EQ(VFW_E_TIMEOUT, allocator_->GetBuffer(&third, nullptr, nullptr, AM_GBF_NOWAIT));
  EXPECT_EQ(nullptr, third);
  // Zero means that the sample went back to the pool, not that the object was destroyed: the next
  // request gets the same pointer.
  EXPECT_EQ(0u, second->Release());
  third = Take(AM_GBF_NOWAIT);
  EXPECT_EQ(second, third);
  third->Release();
  first->Release();
}

TEST_F(MemoryAllocatorTest, SampleIsHandedOutWithOneReference) {
  Start(1, 10);
  IMediaSample* sample = Take();
  ASSERT_NE(nullptr, sample);
  // Reaching 2 proves that the sample was handed out with a count of 1.
  EXPECT_EQ(2u, sample->AddRef());
  IUnknown* unknown = nullptr;
  ASSERT_EQ(S_OK, sample->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
  EXPECT_EQ(static_cast<IUnknown*>(sample), unknown);
  // The query raised the count to 3, so this Release leaves 2: the first reference and the one
  // from AddRef.
  EXPECT_EQ(2u, unknown->Release());
  EXPECT_EQ(E_NOINTERFACE, sample->QueryInterface(IID_IPin, reinterpret_cast<void**>(&unknown)));
  EXPECT_EQ(1u, sample->Release());
  IMediaSample* none = nullptr;
  // One reference is still held, so the only sample counts as out and the pool has nothing to
  // give.
  EXPECT_EQ(VFW_E_TIMEOUT, allocator_->GetBuffer(&none, nullptr, nullptr, AM_GBF_NOWAIT));
  EXPECT_EQ(0u, sample->Release());
  sample = Take(AM_GBF_NOWAIT);
  ASSERT_NE(nullptr, sample);
  sample->Release();
}

// The alignment, prefix and buffer size of one pool, in bytes.
struct LayoutCase {
  LONG align;
  LONG prefix;
  LONG size;
};

class SampleLayoutTest : public MemoryAllocatorTest, public ::testing::WithParamInterface<LayoutCase> {};

// Every byte of prefix and buffer belongs to the sample alone (the sanitizer builds
// catch a pool that is too small), and the buffer is aligned as asked.
TEST_P(SampleLayoutTest, BuffersAreAlignedSeparateAndHaveTheirPrefix) {
  const LayoutCase& c = GetParam();
  const LONG count = 3;
  Start(count, c.size, c.align, c.prefix);
  std::vector<IMediaSample*> samples;
  // All samples are held at once, as an overlap between buffers can show only while they are in
  // use together.
  for (LONG i = 0; i < count; ++i) samples.push_back(Take());
  for (LONG i = 0; i < count; ++i) {
    BYTE* data = nullptr;
    ASSERT_EQ(S_OK, samples[i]->GetPointer(&data));
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(data) % c.align);
    EXPECT_EQ(c.size, samples[i]->GetSize());
    // The prefix lies directly before the buffer, so the fill starts c.prefix bytes early. Each
    // sample gets its own value: 0xA0, 0xA1, 0xA2.
    std::memset(data - c.prefix, 0xA0 + i, c.prefix + c.size);
  }
  for (LONG i = 0; i < count; ++i) {
    BYTE* data = nullptr;
    samples[i]->GetPointer(&data);
    // Checked only after every sample has been filled, so a later fill that ran into an earlier
    // buffer is noticed. The negative indices read the prefix.
    for (LONG b = -c.prefix; b < c.size; ++b) ASSERT_EQ(BYTE(0xA0 + i), data[b]) << "sample " << i;
  }
  for (IMediaSample* sample : samples) sample->Release();
}

// The sizes are chosen so that alignment forces gaps. With alignment 4096, prefix 100 and size
// 4097, two buffers must start at least 4197 bytes apart, which alignment turns into at least
// 8192.
INSTANTIATE_TEST_SUITE_P(Layouts, SampleLayoutTest,
                         ::testing::Values(LayoutCase{1, 0, 8192}, LayoutCase{1, 7, 33}, LayoutCase{16, 0, 5},
                                           LayoutCase{64, 3, 100}, LayoutCase{4096, 100, 4097}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                           // Test names may hold only letters and digits here, so the numbers are
                           // joined by words, as in Align64Prefix3Size100.
                           return "Align" + std::to_string(info.param.align) + "Prefix" +
                                  std::to_string(info.param.prefix) + "Size" +
                                  std::to_string(info.param.size);
                         });

TEST_F(MemoryAllocatorTest, GetPointerNeedsAnOutPointer) {
  Start(1, 10);
  IMediaSample* sample = Take();
  EXPECT_EQ(E_POINTER, sample->GetPointer(nullptr));
  sample->Release();
}

// Starts each test with the only sample of a 100-byte pool already taken. The sample_ member owns
// that reference until TearDown or Recycle gives it up.
class MediaSampleTest : public MemoryAllocatorTest {
 protected:
  void SetUp() override {
    // The base comes first, because Start and Take need its allocator.
    MemoryAllocatorTest::SetUp();
    Start(1, 100);
    sample_ = Take();
    ASSERT_NE(nullptr, sample_);
  }
  void TearDown() override {
    // Returned before the base lets go of the allocator, on which the sample holds a reference.
    if (sample_ != nullptr) sample_->Release();
    MemoryAllocatorTest::TearDown();
  }
  // Gives the sample back and takes it again: the pool has only this one.
  void Recycle() {
    ASSERT_EQ(0u, sample_->Release());
    // No waiting: if the release had not returned the sample, this fails instead of hanging the
    // test.
    sample_ = Take(AM_GBF_NOWAIT);
    ASSERT_NE(nullptr, sample_);
  }
  IMediaSample* sample_ = nullptr;
};

TEST_F(MediaSampleTest, TimeStamps) {
  REFERENCE_TIME start = -1, end = -1;
  EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, sample_->GetTime(&start, &end));
  REFERENCE_TIME set_start = 8192, set_end = 16384;
  ASSERT_EQ(S_OK, sample_->SetTime(&set_start, &set_end));
  ASSERT_EQ(S_OK, sample_->GetTime(&start, &end));
  EXPECT_EQ(8192, start);
  EXPECT_EQ(16384, end);
  // A start without an end is allowed. GetTime then reports the end as start + 1, here 8193, and
  // says so with a success code of its own.
  ASSERT_EQ(S_OK, sample_->SetTime(&set_start, nullptr));
  ASSERT_EQ(VFW_S_NO_STOP_TIME, sample_->GetTime(&start, &end));
  EXPECT_EQ(8192, start);
  EXPECT_EQ(8193, end);
  // A null start clears both times.
  ASSERT_EQ(S_OK, sample_->SetTime(nullptr, nullptr));
  EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, sample_->GetTime(&start, &end));
  EXPECT_EQ(E_POINTER, sample_->GetTime(nullptr, &end));
  EXPECT_EQ(E_POINTER, sample_->GetTime(&start, nullptr));
}

TEST_F(MediaSampleTest, MediaTimes) {
  LONGLONG start = -1, end = -1;
  EXPECT_EQ(VFW_E_MEDIA_TIME_NOT_SET, sample_->GetMediaTime(&start, &end));
  LONGLONG set_start = 5, set_end = 9;
  // Unlike SetTime, this call does not accept a start alone. A null pair still clears the media
  // times, as the last step shows.
  EXPECT_EQ(E_POINTER, sample_->SetMediaTime(&set_start, nullptr));
  ASSERT_EQ(S_OK, sample_->SetMediaTime(&set_start, &set_end));
  ASSERT_EQ(S_OK, sample_->GetMediaTime(&start, &end));
  EXPECT_EQ(5, start);
  EXPECT_EQ(9, end);
  ASSERT_EQ(S_OK, sample_->SetMediaTime(nullptr, nullptr));
  EXPECT_EQ(VFW_E_MEDIA_TIME_NOT_SET, sample_->GetMediaTime(&start, &end));
}

TEST_F(MediaSampleTest, ActualDataLengthStaysWithinTheBuffer) {
  EXPECT_EQ(0, sample_->GetActualDataLength());
  struct {
    LONG length;
    HRESULT result;
  } cases[] = {{100, S_OK}, {0, S_OK}, {42, S_OK}, {101, VFW_E_BUFFER_OVERFLOW}, {-1, VFW_E_BUFFER_OVERFLOW}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.result, sample_->SetActualDataLength(c.length)) << c.length;
  }
  EXPECT_EQ(42, sample_->GetActualDataLength());  // the refused ones changed nothing
}

TEST_F(MediaSampleTest, Flags) {
  struct Flag {
    const char* name;
    // Member pointers let one loop run the same steps on each getter and setter pair.
    HRESULT (IMediaSample::*get)();
    HRESULT (IMediaSample::*set)(BOOL);
  } flags[] = {{"sync point", &IMediaSample::IsSyncPoint, &IMediaSample::SetSyncPoint},
               {"preroll", &IMediaSample::IsPreroll, &IMediaSample::SetPreroll},
               {"discontinuity", &IMediaSample::IsDiscontinuity, &IMediaSample::SetDiscontinuity}};
  for (const Flag& f : flags) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(S_FALSE, (sample_->*f.get)());
    EXPECT_EQ(S_OK, (sample_->*f.set)(TRUE));
    EXPECT_EQ(S_OK, (sample_->*f.get)());
    for (const Flag& other : flags) {
      if (&other != &f) {
        // Setting one flag must leave the others clear, which catches flags that share storage.
        EXPECT_EQ(S_FALSE, (sample_->*other.get)()) << other.name;
      }
    }
    // Cleared again so that the next flag's round starts with none set.
    EXPECT_EQ(S_OK, (sample_->*f.set)(FALSE));
    EXPECT_EQ(S_FALSE, (sample_->*f.get)());
  }
}

TEST_F(MediaSampleTest, MediaTypeIsCopiedInAndOut) {
  AM_MEDIA_TYPE* got = reinterpret_cast<AM_MEDIA_TYPE*>(this);
  EXPECT_EQ(E_POINTER, sample_->GetMediaType(nullptr));
  // S_FALSE is a success code that means no type is set, and the out pointer must be nulled with
  // it.
  ASSERT_EQ(S_FALSE, sample_->GetMediaType(&got));
  EXPECT_EQ(nullptr, got);

  BYTE format[5] = {1, 2, 3, 4, 5};
  AM_MEDIA_TYPE type{};
  type.majortype = MEDIATYPE_Stream;
  type.subtype = MEDIATYPE_Audio;
  type.formattype = FORMAT_None;
  type.lSampleSize = 1;
  type.cbFormat = sizeof(format);
  type.pbFormat = format;
  ASSERT_EQ(S_OK, sample_->SetMediaType(&type));
  format[0] = 99;  // the sample holds a copy

  ASSERT_EQ(S_OK, sample_->GetMediaType(&got));
  ASSERT_NE(nullptr, got);
  EXPECT_EQ(MEDIATYPE_Stream, got->majortype);
  EXPECT_EQ(MEDIATYPE_Audio, got->subtype);
  EXPECT_EQ(FORMAT_None, got->formattype);
  ASSERT_EQ(sizeof(format), got->cbFormat);
  // The format block must be a separate copy, not the caller's array. It still begins with 1,
  // although the array was changed to 99 after the call.
  ASSERT_NE(format, got->pbFormat);
  EXPECT_EQ(1, got->pbFormat[0]);
  EXPECT_EQ(5, got->pbFormat[4]);
  // The caller owns both blocks. The format goes first, since its address is stored in the record
  // freed next.
  CoTaskMemFree(got->pbFormat);
  CoTaskMemFree(got);

  ASSERT_EQ(S_OK, sample_->SetMediaType(nullptr));
  EXPECT_EQ(S_FALSE, sample_->GetMediaType(&got));
  EXPECT_EQ(nullptr, got);
}

TEST_F(MediaSampleTest, PropertiesAreResetWhenTheSampleReturns) {
  REFERENCE_TIME start = 1, end = 2;
  LONGLONG media_start = 3, media_end = 4;
  AM_MEDIA_TYPE type{};
  type.majortype = MEDIATYPE_Stream;
  // Every property gets a value other than its default, so that a missed reset cannot go
  // unnoticed.
  sample_->SetTime(&start, &end);
  sample_->SetMediaTime(&media_start, &media_end);
  sample_->SetActualDataLength(50);
  sample_->SetSyncPoint(TRUE);
  sample_->SetPreroll(TRUE);
  sample_->SetDiscontinuity(TRUE);
  sample_->SetMediaType(&type);

  // The pool holds one sample, so the checks below look at the same object as before.
  Recycle();

  EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, sample_->GetTime(&start, &end));
  EXPECT_EQ(VFW_E_MEDIA_TIME_NOT_SET, sample_->GetMediaTime(&media_start, &media_end));
  EXPECT_EQ(0, sample_->GetActualDataLength());
  EXPECT_EQ(S_FALSE, sample_->IsSyncPoint());
  EXPECT_EQ(S_FALSE, sample_->IsPreroll());
  EXPECT_EQ(S_FALSE, sample_->IsDiscontinuity());
  AM_MEDIA_TYPE* got = nullptr;
  EXPECT_EQ(S_FALSE, sample_->GetMediaType(&got));
  // The size belongs to the pool, not to one use of the sample, so it survives.
  EXPECT_EQ(100, sample_->GetSize());
}

TEST_F(MemoryAllocatorTest, SampleKeepsTheAllocatorAlive) {
  Start(1, 64);
  IMediaSample* sample = Take();
  ASSERT_NE(nullptr, sample);
  EXPECT_EQ(1u, allocator_->Release());  // the sample's reference is left
  // The fixture's reference is spent; null keeps TearDown from releasing it a second time.
  allocator_ = nullptr;
  BYTE* data = nullptr;
  ASSERT_EQ(S_OK, sample->GetPointer(&data));
  // The buffer must still be writable although only the sample keeps its allocator alive.
  std::memset(data, 0x5A, 64);
  EXPECT_EQ(S_OK, sample->SetActualDataLength(64));
  EXPECT_EQ(0u, sample->Release());  // frees the allocator; the leak checker sees the rest
}

TEST_F(MemoryAllocatorTest, DecommitWithSamplesOutFailsLaterRequestsUntilCommit) {
  Start(2, 10);
  IMediaSample* out = Take();
  ASSERT_EQ(S_OK, allocator_->Decommit());
  IMediaSample* sample = nullptr;
  // This fails at once even without the no-wait flag: a decommitted allocator does not wait for
  // samples to return.
  EXPECT_EQ(VFW_E_NOT_COMMITTED, allocator_->GetBuffer(&sample, nullptr, nullptr, 0));
  // The sample that is still out stays usable.
  BYTE* data = nullptr;
  ASSERT_EQ(S_OK, out->GetPointer(&data));
  std::memset(data, 1, 10);

  // Committing again before it returns puts the same pool back into service.
  ASSERT_EQ(S_OK, allocator_->Commit());
  // Returned after the new Commit, so it joins the free samples instead of being retired, and both
  // can be taken below.
  out->Release();
  IMediaSample* a = Take(AM_GBF_NOWAIT);
  IMediaSample* b = Take(AM_GBF_NOWAIT);
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  // Two samples and no more: committing again did not add to the pool.
  EXPECT_EQ(VFW_E_TIMEOUT, allocator_->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT));
  a->Release();
  b->Release();
  // Nothing is out this time, so a full decommit and commit must also leave a working pool.
  ASSERT_EQ(S_OK, allocator_->Decommit());
  ASSERT_EQ(S_OK, allocator_->Commit());
  Take(AM_GBF_NOWAIT)->Release();
}

TEST_F(MemoryAllocatorTest, ReleaseBufferTakesBackOnlyItsOwnSamplesThatAreOut) {
  Start(1, 10);
  IMemAllocator* other = nullptr;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                   reinterpret_cast<void**>(&other)));
  ALLOCATOR_PROPERTIES request{1, 10, 1, 0}, actual{};
  ASSERT_EQ(S_OK, other->SetProperties(&request, &actual));
  ASSERT_EQ(S_OK, other->Commit());
  IMediaSample* foreign = nullptr;
  ASSERT_EQ(S_OK, other->GetBuffer(&foreign, nullptr, nullptr, 0));
  // The refusal leaves the foreign sample out, so it still has to be released to its own
  // allocator.
  EXPECT_EQ(E_INVALIDARG, allocator_->ReleaseBuffer(foreign));
  foreign->Release();
  other->Release();

  IMediaSample* sample = Take();
  // This call takes the place of the sample's Release, so the test must not release that reference
  // as well.
  ASSERT_EQ(S_OK, allocator_->ReleaseBuffer(sample));
  EXPECT_EQ(E_INVALIDARG, allocator_->ReleaseBuffer(sample));  // already pooled
  IMediaSample* again = Take(AM_GBF_NOWAIT);
  // The same pointer comes back, so the refused second return did not upset the pool.
  EXPECT_EQ(sample, again);
  again->Release();
}

}  // namespace
