// The pin enumerator, the media-type enumerator and the pointer list.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/pin_enumerator.h"
#include "framework/pointer_list.h"
#include "support/counted_double.h"
#include "support/test_filters.h"

namespace {

using test_support::PinScript;
using test_support::RefCount;
using test_support::TestSourceFilter;
using test_support::TestStreamPin;

// Each test gets a filter with two pins and an open pin enumerator on it. A reference taken on a
// pin or held by the enumerator shows in the filter's own count, so that one count serves as the
// leak check for everything the tests hand out.
class PinEnumeratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    filter_ = TestSourceFilter::Create();
    HRESULT hr;
    // The pins enter the filter's array in the order they are made, which is the order Next must
    // return them in. The filter destroys them with itself, so TearDown deletes neither.
    first_ = new TestStreamPin(&hr, filter_, PinScript{});
    second_ = new TestStreamPin(&hr, filter_, PinScript{});
    ASSERT_EQ(filter_->EnumPins(&pins_), S_OK);
  }
  void TearDown() override {
    // The enumerator goes first because it holds a reference on the filter. A test that has
    // already released it must set pins_ to null.
    if (pins_ != nullptr) pins_->Release();
    EXPECT_EQ(RefCount(filter_->BaseFilter()), 1u);
    filter_->Release();
  }

  // The pins handed out by one Next(count), released again.
  std::vector<IPin*> Take(ULONG count, HRESULT expected) {
    // The extra slot keeps the array non-empty even for a count of 0, so data() is not null and
    // Next is not refused for a null array.
    std::vector<IPin*> out(count + 1, nullptr);
    // Next has to overwrite the 99. If it left the value alone, the resize below would pad the
    // array with null pins and the release loop would dereference them.
    ULONG fetched = 99;
    EXPECT_EQ(pins_->Next(count, out.data(), &fetched), expected);
    out.resize(fetched);
    // The returned pointers carry no reference. They are good for comparing, and stay valid only
    // because the filter keeps its pins alive.
    for (IPin* pin : out) pin->Release();
    return out;
  }

  TestSourceFilter* filter_ = nullptr;
  TestStreamPin* first_ = nullptr;
  TestStreamPin* second_ = nullptr;
  IEnumPins* pins_ = nullptr;
};

TEST_F(PinEnumeratorTest, HandsOutEachPinOnceWithAReference) {
  EXPECT_EQ(RefCount(filter_->BaseFilter()), 2u);  // the enumerator's reference
  IPin* pin = nullptr;
  ULONG fetched = 0;
  ASSERT_EQ(pins_->Next(1, &pin, &fetched), S_OK);
  EXPECT_EQ(fetched, 1u);
  EXPECT_EQ(pin, first_->PinInterface());
  // One reference is the test's own, one the enumerator's and one belongs to the pin just handed
  // out.
  EXPECT_EQ(RefCount(filter_->BaseFilter()), 3u);
  pin->Release();
  // Three are asked for and one is left, so the call places that one and answers S_FALSE. The
  // following call finds nothing and also answers S_FALSE.
  EXPECT_EQ(Take(3, S_FALSE), std::vector<IPin*>{second_->PinInterface()});
  EXPECT_EQ(Take(1, S_FALSE), std::vector<IPin*>{});
}

struct NextArgumentCase {
  ULONG count;
  bool with_fetched;
  HRESULT expected;
};

class PinEnumeratorArgumentTest : public PinEnumeratorTest,
                                  public ::testing::WithParamInterface<NextArgumentCase> {};

TEST_P(PinEnumeratorArgumentTest, CountsWithoutAFetchedCount) {
  // Slots that Next does not fill stay null, so the loop below releases just the pins that were
  // placed, whatever the case expects.
  IPin* out[4] = {};
  ULONG fetched = 0;
  EXPECT_EQ(pins_->Next(GetParam().count, out, GetParam().with_fetched ? &fetched : nullptr),
            GetParam().expected);
  for (IPin* pin : out) {
    if (pin != nullptr) pin->Release();
  }
}

// Without a place for the fetched count, the caller could not tell how many of several pins
// arrived, so a count of 2 is refused and 1 is accepted. A count of 0 answers S_FALSE here,
// whereas the media-type enumerator answers S_OK.
INSTANTIATE_TEST_SUITE_P(Cases, PinEnumeratorArgumentTest,
                         ::testing::Values(NextArgumentCase{0, false, S_FALSE},
                                           NextArgumentCase{1, false, S_OK},
                                           NextArgumentCase{2, false, E_INVALIDARG},
                                           NextArgumentCase{2, true, S_OK},
                                           NextArgumentCase{0, true, S_FALSE}));

TEST_F(PinEnumeratorTest, NullArrayIsRefused) {
  ULONG fetched = 0;
  EXPECT_EQ(pins_->Next(1, nullptr, &fetched), E_POINTER);
  EXPECT_EQ(pins_->Clone(nullptr), E_POINTER);
}

TEST_F(PinEnumeratorTest, ChangedVersionRestartsNextButBlocksSkipAndClone) {
  Take(1, S_OK);
  filter_->SetPinVersion(2);
  // The invalid pointer shows that a refused Clone writes null to its output instead of leaving it
  // alone.
  IEnumPins* clone = reinterpret_cast<IEnumPins*>(1);
  EXPECT_EQ(pins_->Clone(&clone), VFW_E_ENUM_OUT_OF_SYNC);
  EXPECT_EQ(clone, nullptr);
  EXPECT_EQ(pins_->Skip(1), VFW_E_ENUM_OUT_OF_SYNC);
  // Next starts over at index 0 and passes over the pin it already handed out.
  EXPECT_EQ(Take(2, S_FALSE), std::vector<IPin*>{second_->PinInterface()});
  EXPECT_EQ(pins_->Skip(0), S_OK);  // resynchronised by Next
  filter_->SetPinVersion(3);
  // The version is compared before the count is looked at, so even a skip of 0 pins fails. The
  // media-type enumerator lets Skip(0) through.
  EXPECT_EQ(pins_->Skip(0), VFW_E_ENUM_OUT_OF_SYNC);
  ASSERT_EQ(pins_->Reset(), S_OK);
  EXPECT_EQ(pins_->Skip(1), S_OK);
}

// Reset has two effects: it returns to index 0 and it empties the list of pins already handed out.
// The version change makes Next resynchronise, which consults that list, so getting both pins
// again proves the list is empty.
TEST_F(PinEnumeratorTest, ResetForgetsTheHandedOutPins) {
  Take(2, S_OK);
  ASSERT_EQ(pins_->Reset(), S_OK);
  filter_->SetPinVersion(5);  // a resync alone would pass over both
  EXPECT_EQ(Take(2, S_OK).size(), 2u);
}

TEST_F(PinEnumeratorTest, SkipStaysWithinThePins) {
  // Skipping past the end moves nothing. The position is still 0 afterwards, which is why Skip(1)
  // then lands on the second pin.
  EXPECT_EQ(pins_->Skip(3), S_FALSE);
  EXPECT_EQ(pins_->Skip(1), S_OK);
  EXPECT_EQ(Take(1, S_OK), std::vector<IPin*>{second_->PinInterface()});
  EXPECT_EQ(pins_->Skip(1), S_FALSE);
}

TEST_F(PinEnumeratorTest, CloneStartsWhereTheOriginalIs) {
  Take(2, S_OK);
  IEnumPins* clone = nullptr;
  ASSERT_EQ(pins_->Clone(&clone), S_OK);
  IPin* pin = nullptr;
  ULONG fetched = 7;
  // The clone takes over position 2 of 2, so it has nothing left and must set the fetched count to
  // 0.
  EXPECT_EQ(clone->Next(1, &pin, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  // It also has the original's handed-out pins: after a resync it passes over both.
  filter_->SetPinVersion(9);
  EXPECT_EQ(clone->Next(1, &pin, &fetched), S_FALSE);
  clone->Release();
}

TEST_F(PinEnumeratorTest, APinGoneFromTheSnapshotGivesBackWhatThisCallPlaced) {
  // The pin takes itself out of the filter's array, but the enumerator still counts two pins
  // because the version is the same. Next therefore places the first pin, finds none at index 1,
  // then releases the first and clears its slot.
  delete second_;  // the pin count drops without a version change
  IPin* out[2] = {reinterpret_cast<IPin*>(1), reinterpret_cast<IPin*>(1)};
  ULONG fetched = 5;
  EXPECT_EQ(pins_->Next(2, out, &fetched), VFW_E_ENUM_OUT_OF_SYNC);
  EXPECT_EQ(out[0], nullptr);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(RefCount(filter_->BaseFilter()), 2u);  // the filter's and the enumerator's only
  // The pin is not remembered as handed out.
  filter_->SetPinVersion(4);
  EXPECT_EQ(Take(1, S_OK), std::vector<IPin*>{first_->PinInterface()});
}

TEST_F(PinEnumeratorTest, AnswersItsInterfaceAndUnknownOnly) {
  for (const IID* iid : {&IID_IEnumPins, &IID_IUnknown}) {
    void* out = nullptr;
    ASSERT_EQ(pins_->QueryInterface(*iid, &out), S_OK);
    EXPECT_EQ(out, static_cast<void*>(pins_));
    // Each successful query adds a reference to the same object, so it can be given back through
    // pins_.
    pins_->Release();
  }
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(pins_->QueryInterface(IID_IEnumMediaTypes, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(pins_->QueryInterface(IID_IEnumPins, nullptr), E_POINTER);
  EXPECT_EQ(pins_->AddRef(), 2u);
  EXPECT_EQ(pins_->Release(), 1u);
  // The first reference came from EnumPins in SetUp. This release destroys the enumerator, so
  // pins_ is cleared to keep TearDown from releasing it again.
  EXPECT_EQ(pins_->Release(), 0u);  // gives the filter back
  pins_ = nullptr;
  EXPECT_EQ(RefCount(filter_->BaseFilter()), 1u);
}

// The pin here offers a single type with a three-byte format block. TearDown releases types_
// without a null check, so a test must leave that reference in place.
class MediaTypeEnumeratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    filter_ = TestSourceFilter::Create();
    PinScript script;
    script.format = {1, 2, 3};
    HRESULT hr;
    pin_ = new TestStreamPin(&hr, filter_, script);
    ASSERT_EQ(pin_->EnumMediaTypes(&types_), S_OK);
  }
  void TearDown() override {
    types_->Release();
    EXPECT_EQ(RefCount(filter_->BaseFilter()), 1u);
    filter_->Release();
  }

  TestSourceFilter* filter_ = nullptr;
  TestStreamPin* pin_ = nullptr;
  IEnumMediaTypes* types_ = nullptr;
};

TEST_F(MediaTypeEnumeratorTest, HandsOutTheOfferedTypeWithItsFormatBlock) {
  EXPECT_EQ(RefCount(filter_->BaseFilter()), 2u);  // the enumerator holds the pin
  AM_MEDIA_TYPE* type = nullptr;
  ULONG fetched = 0;
  ASSERT_EQ(types_->Next(1, &type, &fetched), S_OK);
  EXPECT_EQ(fetched, 1u);
  EXPECT_TRUE(IsEqualGUID(type->majortype, MEDIATYPE_Stream));
  EXPECT_TRUE(IsEqualGUID(type->subtype, GUID_NULL));
  ASSERT_EQ(type->cbFormat, 3u);
  EXPECT_EQ(type->pbFormat[2], 3);
  // The caller owns a type it has fetched, along with its format block, and has to free both.
  DestroyTaskMediaType(type);

  type = reinterpret_cast<AM_MEDIA_TYPE*>(1);
  EXPECT_EQ(types_->Next(1, &type, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
}

// From position 0, Skip(1) moves to 1 and probes position 0, which holds a type. The second
// Skip(1) probes position 1, which is empty, and answers S_FALSE. Standing just past the last type
// is thus still a success.
TEST_F(MediaTypeEnumeratorTest, SkipProbesThePositionBeforeTheNewOne) {
  EXPECT_EQ(types_->Skip(1), S_OK);
  EXPECT_EQ(types_->Skip(1), S_FALSE);
  AM_MEDIA_TYPE* type = nullptr;
  EXPECT_EQ(types_->Next(1, &type, nullptr), S_FALSE);
  ASSERT_EQ(types_->Reset(), S_OK);
  ASSERT_EQ(types_->Next(1, &type, nullptr), S_OK);
  DestroyTaskMediaType(type);
}

struct TypeNextCase {
  ULONG count;
  bool with_fetched;
  HRESULT expected;
  ULONG fetched;
};

class MediaTypeNextTest : public MediaTypeEnumeratorTest,
                          public ::testing::WithParamInterface<TypeNextCase> {};

TEST_P(MediaTypeNextTest, FetchesWhatThePinHas) {
  AM_MEDIA_TYPE* out[3] = {};
  ULONG fetched = 99;
  EXPECT_EQ(types_->Next(GetParam().count, out, GetParam().with_fetched ? &fetched : nullptr),
            GetParam().expected);
  if (GetParam().with_fetched) {
    EXPECT_EQ(fetched, GetParam().fetched);
  }
  // Unfilled slots are null and are passed on too: with a count of 3, one type arrives and two
  // nulls follow.
  for (AM_MEDIA_TYPE* type : out) DestroyTaskMediaType(type);
}

INSTANTIATE_TEST_SUITE_P(Cases, MediaTypeNextTest,
                         ::testing::Values(TypeNextCase{0, false, S_OK, 0},
                                           TypeNextCase{2, false, E_INVALIDARG, 0},
                                           TypeNextCase{3, true, S_FALSE, 1},
                                           TypeNextCase{1, true, S_OK, 1}));

TEST_F(MediaTypeEnumeratorTest, ChangedVersionIsOutOfSyncUntilReset) {
  pin_->SetMediaTypeVersion(2);
  AM_MEDIA_TYPE* type = nullptr;
  ULONG fetched = 42;
  EXPECT_EQ(types_->Next(1, &type, &fetched), VFW_E_ENUM_OUT_OF_SYNC);
  EXPECT_EQ(fetched, 42u);  // not touched
  // In step with the pin, these arguments would give E_INVALIDARG, so the version check must come
  // before the argument check.
  EXPECT_EQ(types_->Next(2, &type, nullptr), VFW_E_ENUM_OUT_OF_SYNC);
  EXPECT_EQ(types_->Skip(0), S_OK);
  EXPECT_EQ(types_->Skip(1), VFW_E_ENUM_OUT_OF_SYNC);
  IEnumMediaTypes* clone = reinterpret_cast<IEnumMediaTypes*>(1);
  EXPECT_EQ(types_->Clone(&clone), VFW_E_ENUM_OUT_OF_SYNC);
  EXPECT_EQ(clone, nullptr);
  // Unlike the pin enumerator, Next does not resynchronise by itself here. Only Reset takes over
  // the pin's new version.
  ASSERT_EQ(types_->Reset(), S_OK);
  ASSERT_EQ(types_->Next(1, &type, &fetched), S_OK);
  DestroyTaskMediaType(type);
}

TEST_F(MediaTypeEnumeratorTest, CloneCopiesThePosition) {
  AM_MEDIA_TYPE* type = nullptr;
  ASSERT_EQ(types_->Next(1, &type, nullptr), S_OK);
  DestroyTaskMediaType(type);
  IEnumMediaTypes* clone = nullptr;
  ASSERT_EQ(types_->Clone(&clone), S_OK);
  // The clone holds its own reference on the pin, next to the original's and the test's. It also
  // has its own position, which is reset below without touching types_.
  EXPECT_EQ(RefCount(filter_->BaseFilter()), 3u);
  EXPECT_EQ(clone->Next(1, &type, nullptr), S_FALSE);
  ASSERT_EQ(clone->Reset(), S_OK);
  ASSERT_EQ(clone->Next(1, &type, nullptr), S_OK);
  DestroyTaskMediaType(type);
  clone->Release();
}

TEST_F(MediaTypeEnumeratorTest, PinWithoutATypeYieldsNone) {
  // The enumerator was opened before this change, so the pin must be asked at each Next rather
  // than once at creation.
  pin_->script.offers = false;
  AM_MEDIA_TYPE* type = nullptr;
  ULONG fetched = 3;
  EXPECT_EQ(types_->Next(1, &type, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
}

struct MediaTypeAtCase {
  LONG position;
  HRESULT expected;
};

class MediaTypeAtTest : public MediaTypeEnumeratorTest,
                        public ::testing::WithParamInterface<MediaTypeAtCase> {};

TEST_P(MediaTypeAtTest, OnlyPositionZeroHoldsAType) {
  MediaType type;
  EXPECT_EQ(pin_->GetMediaTypeAt(GetParam().position, &type), GetParam().expected);
}

// A negative position is an error, but one past the end gives VFW_S_NO_MORE_ITEMS, which is a
// success code. Callers have to compare with S_OK, since SUCCEEDED would accept an empty position.
INSTANTIATE_TEST_SUITE_P(Positions, MediaTypeAtTest,
                         ::testing::Values(MediaTypeAtCase{-1, E_INVALIDARG}, MediaTypeAtCase{0, S_OK},
                                           MediaTypeAtCase{1, VFW_S_NO_MORE_ITEMS},
                                           MediaTypeAtCase{7, VFW_S_NO_MORE_ITEMS}));

TEST_F(MediaTypeEnumeratorTest, DefaultCheckAcceptsExactlyTheOfferedType) {
  // With no scripted check the pin falls back on the default comparison with its own offered type.
  pin_->script.check_type = nullptr;
  MediaType offered;
  ASSERT_EQ(pin_->GetMediaTypeAt(0, &offered), S_OK);
  EXPECT_EQ(pin_->CheckProposedType(&offered), S_OK);
  MediaType other;
  // Assignment must copy the format block. If the block were shared, writing 9 below would also
  // alter offered and spoil the later cases, each of which starts from it again to differ in one
  // field.
  other = offered;
  other.pbFormat[0] = 9;
  EXPECT_EQ(pin_->CheckProposedType(&other), E_FAIL);
  other = offered;
  other.SetMinorType(MEDIATYPE_Audio);
  EXPECT_EQ(pin_->CheckProposedType(&other), E_FAIL);
  other = offered;
  other.lSampleSize = 77;  // not compared
  EXPECT_EQ(pin_->CheckProposedType(&other), S_OK);
}

// The list stores addresses and does not own what they point to: the entries are local variables
// here, and removing or clearing nodes must leave them alone.
TEST(PointerListTest, KeepsPointersInOrderAndUnlinksCleanly) {
  PointerList list;
  int a = 0, b = 0, c = 0;
  EXPECT_EQ(list.FindNode(&a), nullptr);
  list.Clear();
  PointerList::Node* first = list.Append(&a);
  EXPECT_EQ(list.First(), first);
  EXPECT_EQ(list.Last(), first);
  list.Append(&b);
  list.Append(&c);
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.FindNode(&b)->pointer, &b);

  PointerList copy;
  // Appending an empty list counts as success and adds nothing.
  EXPECT_TRUE(copy.AppendAll(PointerList()));
  EXPECT_TRUE(copy.AppendAll(list));
  std::vector<void*> order;
  for (PointerList::Node* node = copy.First(); node != nullptr; node = node->next)
    order.push_back(node->pointer);
  EXPECT_EQ(order, (std::vector<void*>{&a, &b, &c}));

  // Taking out the middle node must mend both directions, so next and previous are checked
  // separately. Removing the head and then the tail covers the two ends and the step to an empty
  // list.
  copy.Remove(copy.FindNode(&b));
  EXPECT_EQ(copy.First()->next, copy.Last());
  EXPECT_EQ(copy.Last()->previous, copy.First());
  copy.Remove(copy.First());
  copy.Remove(copy.Last());
  EXPECT_EQ(copy.Count(), 0);
  EXPECT_EQ(copy.First(), nullptr);
  EXPECT_EQ(copy.Last(), nullptr);

  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.FindNode(&a), nullptr);
}

}  // namespace
