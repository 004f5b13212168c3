// The media type value: default, copies, ownership of the format block and of pUnk,
// equality, completeness and pattern matching.
#include "framework/media_type.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "support/counted_double.h"

namespace {

using Bytes = std::vector<BYTE>;

constexpr GUID kSubtypeA = {0x5B0D0001, 0x1111, 0x2222, {1, 1, 1, 1, 1, 1, 1, 1}};
constexpr GUID kSubtypeB = {0x5B0D0002, 0x1111, 0x2222, {2, 2, 2, 2, 2, 2, 2, 2}};
constexpr GUID kFormatA = {0xF0F00001, 0x3333, 0x4444, {3, 3, 3, 3, 3, 3, 3, 3}};
constexpr GUID kFormatB = {0xF0F00002, 0x3333, 0x4444, {4, 4, 4, 4, 4, 4, 4, 4}};

// An object whose references are counted, to stand in for pUnk.
class CountedUnknown : public IUnknown, public test_support::CountedDouble {
 public:
  CountedUnknown() : CountedDouble(test_support::Lifetime::kTestOwned) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return AddRefDouble(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseDouble(); }
};

// Gives a type the GUIDs and a format block of its own (task memory), like a peer's.
void Fill(AM_MEDIA_TYPE* type, REFGUID major, REFGUID sub, REFGUID format, const Bytes& block = {}) {
  ReleaseMediaTypeContents(type);
  type->majortype = major;
  type->subtype = sub;
  type->formattype = format;
  if (!block.empty()) {
    type->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(block.size()));
    std::memcpy(type->pbFormat, block.data(), block.size());
    type->cbFormat = static_cast<ULONG>(block.size());
  }
}

void ExpectDefault(const AM_MEDIA_TYPE& type) {
  EXPECT_TRUE(IsEqualGUID(GUID_NULL, type.majortype));
  EXPECT_TRUE(IsEqualGUID(GUID_NULL, type.subtype));
  EXPECT_TRUE(IsEqualGUID(GUID_NULL, type.formattype));
  EXPECT_EQ(TRUE, type.bFixedSizeSamples);
  EXPECT_EQ(FALSE, type.bTemporalCompression);
  EXPECT_EQ(1u, type.lSampleSize);
  EXPECT_EQ(nullptr, type.pUnk);
  EXPECT_EQ(0u, type.cbFormat);
  EXPECT_EQ(nullptr, type.pbFormat);
}

TEST(MediaTypeTest, DefaultValue) {
  MediaType type;
  ExpectDefault(type);
  EXPECT_TRUE(type.IsIncomplete());

  // ResetMediaType overwrites whatever the record held.
  AM_MEDIA_TYPE raw;
  std::memset(&raw, 0xAB, sizeof raw);
  ResetMediaType(&raw);
  ExpectDefault(raw);
}

TEST(MediaTypeTest, SelfAssignmentChangesNothing) {
  CountedUnknown unknown;
  MediaType type;
  Fill(&type, MEDIATYPE_Stream, kSubtypeA, kFormatA, {1, 2, 3});
  type.pUnk = &unknown;
  unknown.AddRef();
  BYTE* block = type.pbFormat;

  MediaType& alias = type;
  type = alias;
  EXPECT_EQ(S_OK, type.CopyFrom(alias));
  type = static_cast<const AM_MEDIA_TYPE&>(alias);

  EXPECT_EQ(block, type.pbFormat);
  ASSERT_EQ(3u, type.cbFormat);
  EXPECT_EQ(0, std::memcmp(type.pbFormat, "\1\2\3", 3));
  EXPECT_EQ(&unknown, type.pUnk);
  EXPECT_EQ(1, unknown.References());
}

TEST(MediaTypeTest, CopyIsDeepAndOutlivesItsSource) {
  MediaType target;
  Fill(&target, MEDIATYPE_Audio, kSubtypeB, kFormatB, {9, 9});  // replaced: must be freed
  {
    MediaType source;
    Fill(&source, MEDIATYPE_Stream, kSubtypeA, kFormatA, {1, 2, 3, 4});
    source.bTemporalCompression = TRUE;
    source.lSampleSize = 4096;
    target = source;
    EXPECT_NE(source.pbFormat, target.pbFormat);
    std::memset(source.pbFormat, 0, source.cbFormat);  // the copy has bytes of its own
  }
  EXPECT_TRUE(IsEqualGUID(MEDIATYPE_Stream, target.majortype));
  EXPECT_TRUE(IsEqualGUID(kSubtypeA, target.subtype));
  EXPECT_TRUE(IsEqualGUID(kFormatA, target.formattype));
  EXPECT_EQ(TRUE, target.bTemporalCompression);
  EXPECT_EQ(4096u, target.lSampleSize);
  ASSERT_EQ(4u, target.cbFormat);
  EXPECT_EQ(0, std::memcmp(target.pbFormat, "\1\2\3\4", 4));
}

TEST(MediaTypeTest, CopiesHoldOneReferenceOnPUnk) {
  CountedUnknown first, second;
  MediaType source;
  source.pUnk = &first;
  first.AddRef();
  {
    MediaType copy;
    EXPECT_EQ(S_OK, copy.CopyFrom(source));
    EXPECT_EQ(&first, copy.pUnk);
    EXPECT_EQ(2, first.References());

    // Assigning over a type gives back the reference it held.
    MediaType other;
    other.pUnk = &second;
    second.AddRef();
    copy = other;
    EXPECT_EQ(1, first.References());
    EXPECT_EQ(2, second.References());
  }
  EXPECT_EQ(1, first.References());
  EXPECT_EQ(0, second.References());
}

TEST(MediaTypeTest, ReleaseContentsKeepsGuidsAndFlags) {
  CountedUnknown unknown;
  MediaType type;
  Fill(&type, MEDIATYPE_Stream, kSubtypeA, kFormatA, {7});
  type.pUnk = &unknown;
  unknown.AddRef();
  type.lSampleSize = 8192;
  ReleaseMediaTypeContents(&type);
  EXPECT_EQ(0, unknown.References());
  EXPECT_EQ(nullptr, type.pUnk);
  EXPECT_EQ(0u, type.cbFormat);
  EXPECT_EQ(nullptr, type.pbFormat);
  EXPECT_TRUE(IsEqualGUID(MEDIATYPE_Stream, type.majortype));
  EXPECT_TRUE(IsEqualGUID(kFormatA, type.formattype));
  EXPECT_EQ(8192u, type.lSampleSize);
}

TEST(MediaTypeTest, FormatPointerWithoutLengthIsNotOwned) {
  BYTE not_task_memory[4] = {};
  MediaType type;
  type.pbFormat = not_task_memory;  // freeing it would be a fault
  ReleaseMediaTypeContents(&type);
  EXPECT_EQ(not_task_memory, type.pbFormat);
  type.pbFormat = nullptr;
}

TEST(MediaTypeTest, DestroyTaskMediaType) {
  DestroyTaskMediaType(nullptr);

  CountedUnknown unknown;
  auto* record = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  ResetMediaType(record);
  Fill(record, MEDIATYPE_Stream, kSubtypeA, kFormatA, {1, 2});
  record->pUnk = &unknown;
  unknown.AddRef();
  DestroyTaskMediaType(record);  // a leak or wrong free shows under the address sanitizer
  EXPECT_EQ(0, unknown.References());
}

// Equality: GUIDs, format length and format bytes; never flags, sample size or pUnk.
struct EqualityCase {
  const char* name;                     // what differs
  void (*change)(AM_MEDIA_TYPE* type);  // applied to a copy of the base type
  bool equal;                           // whether the two stay equal
};

// Shown in test names by its name alone.
void PrintTo(const EqualityCase& c, std::ostream* os) { *os << c.name; }

class MediaTypeEqualityTest : public ::testing::TestWithParam<EqualityCase> {};

CountedUnknown shared_unknown;  // pUnk of a changed type; its count is not checked here

TEST_P(MediaTypeEqualityTest, ComparesGuidsAndFormatOnly) {
  MediaType base, other;
  Fill(&base, MEDIATYPE_Stream, kSubtypeA, kFormatA, {1, 2, 3});
  other = base;
  GetParam().change(&other);
  EXPECT_EQ(GetParam().equal, base == other);
  EXPECT_EQ(GetParam().equal, other == base);
  EXPECT_NE(GetParam().equal, base != other);
  if (other.pUnk == &shared_unknown) other.pUnk = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    MediaType, MediaTypeEqualityTest,
    ::testing::Values(
        EqualityCase{"Same", [](AM_MEDIA_TYPE*) {}, true},
        EqualityCase{"SampleSize", [](AM_MEDIA_TYPE* t) { t->lSampleSize = 77; }, true},
        EqualityCase{"FixedSize", [](AM_MEDIA_TYPE* t) { t->bFixedSizeSamples = FALSE; }, true},
        EqualityCase{"TemporalCompression", [](AM_MEDIA_TYPE* t) { t->bTemporalCompression = TRUE; }, true},
        EqualityCase{"PUnk", [](AM_MEDIA_TYPE* t) { t->pUnk = &shared_unknown; }, true},
        EqualityCase{"MajorType", [](AM_MEDIA_TYPE* t) { t->majortype = MEDIATYPE_Audio; }, false},
        EqualityCase{"Subtype", [](AM_MEDIA_TYPE* t) { t->subtype = kSubtypeB; }, false},
        EqualityCase{"FormatType", [](AM_MEDIA_TYPE* t) { t->formattype = kFormatB; }, false},
        EqualityCase{"FormatLength",
                     [](AM_MEDIA_TYPE* t) {
                       Fill(t, t->majortype, t->subtype, t->formattype, {1, 2});
                     },
                     false},
        EqualityCase{"FormatBytes", [](AM_MEDIA_TYPE* t) { t->pbFormat[2] = 4; }, false}),
    [](const ::testing::TestParamInfo<EqualityCase>& info) { return std::string(info.param.name); });

TEST(MediaTypeTest, TypesWithoutFormatAreEqualWhateverTheirFormatPointers) {
  BYTE a[2] = {1, 2}, b[2] = {3, 4};
  MediaType first, second;
  Fill(&first, MEDIATYPE_Stream, kSubtypeA, kFormatA);
  Fill(&second, MEDIATYPE_Stream, kSubtypeA, kFormatA);
  first.pbFormat = a;
  second.pbFormat = b;
  EXPECT_TRUE(first == second);
  first.pbFormat = nullptr;
  second.pbFormat = nullptr;
}

TEST(MediaTypeTest, IsIncompleteLooksAtMajorAndFormatTypeOnly) {
  struct Case {
    GUID major, sub, format;  // the type
    bool incomplete;          // expected
  };
  const Case cases[] = {
      {GUID_NULL, GUID_NULL, GUID_NULL, true},        {MEDIATYPE_Stream, GUID_NULL, GUID_NULL, true},
      {MEDIATYPE_Stream, kSubtypeA, GUID_NULL, true}, {GUID_NULL, kSubtypeA, kFormatA, true},
      {MEDIATYPE_Stream, GUID_NULL, kFormatA, false}, {MEDIATYPE_Stream, kSubtypeA, kFormatA, false},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    SCOPED_TRACE(i);
    MediaType type;
    Fill(&type, cases[i].major, cases[i].sub, cases[i].format);
    EXPECT_EQ(cases[i].incomplete, type.IsIncomplete());
  }
}

// A type or pattern in a table: GUIDs and format bytes.
struct TypeRecipe {
  GUID major, sub, format;  // GUIDs
  Bytes block;              // format block, empty for none
};

struct MatchCase {
  const char* name;    // what is tried
  TypeRecipe type;     // the type under test
  TypeRecipe pattern;  // the pattern
  bool matches;        // expected
};

// Shown in test names by its name alone.
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class MediaTypeMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MediaTypeMatchTest, GuidNullInThePatternMatchesAnything) {
  const MatchCase& c = GetParam();
  MediaType type, pattern;
  Fill(&type, c.type.major, c.type.sub, c.type.format, c.type.block);
  Fill(&pattern, c.pattern.major, c.pattern.sub, c.pattern.format, c.pattern.block);
  EXPECT_EQ(c.matches, type.MatchesPattern(pattern));
}

const TypeRecipe kStreamA = {MEDIATYPE_Stream, kSubtypeA, kFormatA, {1, 2, 3}};

INSTANTIATE_TEST_SUITE_P(
    MediaType, MediaTypeMatchTest,
    ::testing::Values(
        MatchCase{"DefaultPatternMatchesAll", kStreamA, {GUID_NULL, GUID_NULL, GUID_NULL, {}}, true},
        MatchCase{"DefaultPatternMatchesDefault",
                  {GUID_NULL, GUID_NULL, GUID_NULL, {}},
                  {GUID_NULL, GUID_NULL, GUID_NULL, {}},
                  true},
        MatchCase{"MajorOnly", kStreamA, {MEDIATYPE_Stream, GUID_NULL, GUID_NULL, {}}, true},
        MatchCase{"MajorOnlyIgnoresFormat",
                  {MEDIATYPE_Stream, kSubtypeB, kFormatB, {9}},
                  {MEDIATYPE_Stream, GUID_NULL, GUID_NULL, {1}},
                  true},
        MatchCase{"OtherMajor", kStreamA, {MEDIATYPE_Audio, GUID_NULL, GUID_NULL, {}}, false},
        MatchCase{"OtherSubtype", kStreamA, {MEDIATYPE_Stream, kSubtypeB, GUID_NULL, {}}, false},
        MatchCase{"SubtypeWithoutMajor", kStreamA, {GUID_NULL, kSubtypeA, GUID_NULL, {}}, true},
        MatchCase{"FormatTypeWithoutMajor", kStreamA, {GUID_NULL, GUID_NULL, kFormatA, {1, 2, 3}}, true},
        MatchCase{"AllGivenAndEqual", kStreamA, kStreamA, true},
        MatchCase{"OtherFormatType", kStreamA, {MEDIATYPE_Stream, kSubtypeA, kFormatB, {1, 2, 3}}, false},
        MatchCase{"OtherFormatLength", kStreamA, {MEDIATYPE_Stream, kSubtypeA, kFormatA, {1, 2}}, false},
        MatchCase{"OtherFormatBytes", kStreamA, {MEDIATYPE_Stream, kSubtypeA, kFormatA, {1, 2, 4}}, false},
        MatchCase{"BothWithoutFormatBlock",
                  {MEDIATYPE_Stream, kSubtypeA, kFormatA, {}},
                  {MEDIATYPE_Stream, kSubtypeA, kFormatA, {}},
                  true},
        // Not symmetric: a GUID_NULL of the type under test is no wildcard.
        MatchCase{"NullSubtypeOfTypeIsNoWildcard",
                  {MEDIATYPE_Stream, GUID_NULL, kFormatA, {}},
                  {MEDIATYPE_Stream, kSubtypeA, GUID_NULL, {}},
                  false},
        MatchCase{"NullMajorOfTypeIsNoWildcard",
                  {GUID_NULL, kSubtypeA, kFormatA, {}},
                  {MEDIATYPE_Stream, GUID_NULL, GUID_NULL, {}},
                  false}),
    [](const ::testing::TestParamInfo<MatchCase>& info) { return std::string(info.param.name); });

// A failed format copy, run in a child process. Plainly built, a limit on the child's
// address space makes the allocation fail; under a sanitizer, whose shadow memory does
// not fit such a limit, the sanitizer's own allocator is told to refuse large blocks.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#if defined(__SANITIZE_ADDRESS__)
#define SANITIZER_OPTIONS "ASAN_OPTIONS"
#else
#define SANITIZER_OPTIONS "TSAN_OPTIONS"
#endif
// For the child, which reads its sanitizer's options when it starts.
void RefuseLargeBlocksInTheChild() {
  const char* old = std::getenv(SANITIZER_OPTIONS);
  std::string options = old != nullptr ? std::string(old) + ":" : std::string();
  options += "allocator_may_return_null=1:max_allocation_size_mb=1024";
  setenv(SANITIZER_OPTIONS, options.c_str(), 1);
}
#else
constexpr bool kSanitized = false;
void RefuseLargeBlocksInTheChild() {}  // the child limits its address space instead
#endif

// The copy's outcome as an exit code: 0 when everything is as expected.
int CopyWithoutMemory() {
  if (!kSanitized) {
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = 1ull << 30;  // far below the 4 GiB block asked for
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 10;
  }

  CountedUnknown unknown;
  BYTE small_block[8] = {};
  AM_MEDIA_TYPE source;
  ResetMediaType(&source);
  source.majortype = MEDIATYPE_Stream;
  source.formattype = kFormatA;
  source.lSampleSize = 512;
  source.pUnk = &unknown;
  source.cbFormat = 0xFFFFFFFF;  // never read: the allocation fails first
  source.pbFormat = small_block;

  AM_MEDIA_TYPE raw;
  if (DeepCopyMediaType(&raw, &source) != E_OUTOFMEMORY) return 1;
  if (raw.cbFormat != 0 || raw.pbFormat != nullptr) return 2;
  if (raw.pUnk != nullptr || unknown.References() != 0) return 3;  // no pointer without its reference
  if (!IsEqualGUID(raw.majortype, MEDIATYPE_Stream) || !IsEqualGUID(raw.formattype, kFormatA)) return 4;
  if (raw.lSampleSize != 512) return 5;

  {
    MediaType type;
    if (type.CopyFrom(source) != E_OUTOFMEMORY) return 6;
    if (type.cbFormat != 0 || type.pbFormat != nullptr || type.pUnk != nullptr) return 7;
    type = source;  // the same, unreported
    if (type.cbFormat != 0 || type.pUnk != nullptr) return 8;
  }
  if (unknown.References() != 0) return 9;  // destroying the failed copy released nothing
  return 0;
}

TEST(MediaTypeDeathTest, FailedFormatCopyLeavesNoFormatAndNoPUnk) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child starts afresh, with these options
  RefuseLargeBlocksInTheChild();
  EXPECT_EXIT(std::_Exit(CopyWithoutMemory()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
