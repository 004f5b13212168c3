// The connection protocol of an output stream pin against a scripted downstream pin:
// the calls and their order, media-type agreement over the two lists, the refusal
// mapping, and that a failed attempt leaves no reference on anything of the peer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/counted_double.h"
#include "support/scripted_graph.h"
#include "support/scripted_pins.h"
#include "support/test_filters.h"
#include "support/wide_text.h"

namespace {

using test_support::CallLog;
using test_support::DeleteType;
using test_support::NewType;
using test_support::PinScript;
using test_support::RefCount;
using test_support::ScriptedAllocator;
using test_support::ScriptedClock;
using test_support::ScriptedDownstreamPin;
using test_support::ScriptedTypeEnumerator;
using test_support::TestSourceFilter;
using test_support::TestStreamPin;
using test_support::TypeRecipe;
using test_support::WideString;
using ::testing::ElementsAre;

// Subtypes that tell candidate types apart.
constexpr GUID kSubA = {0xA0000001, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kSubB = {0xB0000002, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
// The pin itself offers only this subtype and no peer list in these tests uses it, so a connection
// with it shows that the pin's own list supplied the type.
constexpr GUID kSubOwn = {0xC0000003, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};

// Accepts every type of major type MEDIATYPE_Stream, like the byte-stream pin.
HRESULT AcceptStream(const AM_MEDIA_TYPE& type) {
  // Looks at the major type alone, so a type with a null subtype or format still passes, while
  // kAudioA is refused with E_INVALIDARG before the peer is asked.
  return IsEqualGUID(type.majortype, MEDIATYPE_Stream) ? S_OK : E_INVALIDARG;
}

// Joins one source pin to a scripted peer that offers a scripted allocator. SetUp records
// reference counts before any connection exists; a test then connects, and ExpectNothingHeld
// compares the counts with that baseline, so a reference lost on any path shows as a wrong number.
class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    filter_ = TestSourceFilter::Create();
    PinScript script;
    // Pin, peer and allocator write to this one log, which is what lets a test check the order of
    // calls between them.
    script.log = &log_;
    script.check_type = AcceptStream;
    script.offered = {MEDIATYPE_Stream, kSubOwn, GUID_NULL};
    HRESULT hr = E_FAIL;
    pin_ = new TestStreamPin(&hr, filter_, script);
    ASSERT_EQ(hr, S_OK);
    peer_ = new ScriptedDownstreamPin(&log_);
    allocator_ = new ScriptedAllocator(&log_);
    peer_->own_allocator = allocator_;
    // The peer's own_allocator pointer stands for a reference of its own, so the allocator starts
    // with two: the test's and the peer's.
    allocator_->AddRef();
    pin_ipin_ = pin_->PinInterface();
    // Taken after the pin exists and before any connection. A reference on the pin is counted on
    // the filter, so this one number also exposes a leaked pin reference.
    filter_refs_ = RefCount(filter_->BaseFilter());
    enumerators_before_ = ScriptedTypeEnumerator::live.load();
  }

  void TearDown() override {
    // Disconnect is refused with VFW_E_NOT_STOPPED while the filter runs, so a test that ends
    // connected needs Stop first.
    if (pin_->IsConnected()) {
      filter_->Stop();
      EXPECT_EQ(pin_->Disconnect(), S_OK);
    }
    // The peer keeps its own reference on the pin, and through it on the filter, until it is
    // disconnected too. This has to come before the filter's release below, or the filter would
    // outlive the test.
    peer_->Disconnect();
    for (AM_MEDIA_TYPE* type : owned_types_) DeleteType(type);
    peer_->Release();
    if (parked_ != nullptr) parked_->Release();
    allocator_->Release();
    filter_->Release();
  }

  // The peer then has no allocator of its own; its reference is kept until the end.
  void DropPeerAllocator() {
    // The reference moves to parked_ rather than being released, so the allocator's count stays at
    // 2 and ExpectNothingHeld works unchanged. TearDown releases it.
    parked_ = peer_->own_allocator;
    peer_->own_allocator = nullptr;
  }

  // A type that lives until the end of the test.
  AM_MEDIA_TYPE* Type(const TypeRecipe& recipe) {
    // The vector owns the type. Peers are given the bare pointer, so it has to stay valid until
    // TearDown has disconnected both ends.
    owned_types_.push_back(NewType(recipe));
    return owned_types_.back();
  }

  // Nothing of the peer is still held by the pin, and the pin is disconnected.
  void ExpectNothingHeld() {
    EXPECT_FALSE(pin_->IsConnected());
    // A non-null start value proves that ConnectedTo itself writes null when it fails.
    IPin* connected = reinterpret_cast<IPin*>(1);
    EXPECT_EQ(pin_ipin_->ConnectedTo(&connected), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(connected, nullptr);
    EXPECT_EQ(pin_->Allocator(), nullptr);
    EXPECT_EQ(pin_->DownstreamInput(), nullptr);
    EXPECT_EQ(peer_->References(), 1);       // the test's own
    EXPECT_EQ(allocator_->References(), 2);  // the test's and the peer's
    // The count of live enumerators is static and shared by the whole program, so it is compared
    // with its value at SetUp and not with zero.
    EXPECT_EQ(ScriptedTypeEnumerator::live.load(), enumerators_before_);
    EXPECT_EQ(RefCount(filter_->BaseFilter()), filter_refs_);
  }

  CallLog log_;
  TestSourceFilter* filter_ = nullptr;
  TestStreamPin* pin_ = nullptr;
  IPin* pin_ipin_ = nullptr;
  ScriptedDownstreamPin* peer_ = nullptr;
  ScriptedAllocator* allocator_ = nullptr;
  IMemAllocator* parked_ = nullptr;
  ULONG filter_refs_ = 0;
  int enumerators_before_ = 0;
  std::vector<AM_MEDIA_TYPE*> owned_types_;
};

// FORMAT_None, unlike GUID_NULL, is a real format type, so the media type is fully specified and
// no list is enumerated. The match is exact: an extra, missing or reordered call fails it. The
// type is checked before the peer hears of it, and the peer is told of the allocator only once its
// properties are set.
TEST_F(ConnectionTest, FullySpecifiedTypeConnectsWithExactlyTheProtocolCalls) {
  AM_MEDIA_TYPE* type = Type({MEDIATYPE_Stream, kSubA, FORMAT_None});
  ASSERT_EQ(pin_ipin_->Connect(peer_, type), S_OK);

  EXPECT_THAT(log_.Calls(),
              ElementsAre("QueryDirection", "QueryInterface(IMemInputPin)", "CheckProposedType",
                          "SetConnectionType", "ReceiveConnection", "GetAllocatorRequirements",
                          "GetAllocator", "ChooseBufferSize", "SetProperties", "NotifyAllocator(FALSE)"));
  EXPECT_EQ(pin_->Allocator(), allocator_);
  EXPECT_EQ(peer_->NotifiedAllocator(), allocator_);
  IPin* connected = nullptr;
  ASSERT_EQ(pin_ipin_->ConnectedTo(&connected), S_OK);
  EXPECT_EQ(connected, static_cast<IPin*>(peer_));
  // ConnectedTo hands out a counted reference, which the caller gives back.
  connected->Release();
  EXPECT_TRUE(IsEqualGUID(pin_->ConnectionType().subtype, kSubA));
}

TEST_F(ConnectionTest, DownstreamWithoutAllocatorGetsTheFrameworksOwn) {
  DropPeerAllocator();
  // Read after SetUp, so the filter and pin are already in the number and only the new allocator
  // can add to it.
  const LONG live_before = ActiveObjectCount;
  AM_MEDIA_TYPE* type = Type({MEDIATYPE_Stream, kSubA, FORMAT_None});
  ASSERT_EQ(pin_ipin_->Connect(peer_, type), S_OK);
  // The framework's allocator counts among the module's objects (the system's does not).
  EXPECT_EQ(ActiveObjectCount, live_before + 1);

  std::vector<std::string> calls = log_.Calls();
  // No SetProperties appears between the last two calls, because the framework's allocator does
  // not write to the test's log. GetAllocator is still logged: the peer was asked and had none to
  // give.
  std::vector<std::string> tail(calls.end() - 3, calls.end());
  EXPECT_THAT(tail, ElementsAre("GetAllocator", "ChooseBufferSize", "NotifyAllocator(FALSE)"));
  ASSERT_NE(pin_->Allocator(), nullptr);
  EXPECT_NE(pin_->Allocator(), static_cast<IMemAllocator*>(allocator_));
  EXPECT_EQ(peer_->NotifiedAllocator(), pin_->Allocator());
  ALLOCATOR_PROPERTIES granted{};
  ASSERT_EQ(pin_->Allocator()->GetProperties(&granted), S_OK);
  EXPECT_EQ(granted.cbBuffer, pin_->script.buffers.cbBuffer);

  // Both ends let go of it on disconnection, and it is gone.
  ASSERT_EQ(pin_->Disconnect(), S_OK);
  ASSERT_EQ(peer_->Disconnect(), S_OK);
  EXPECT_EQ(ActiveObjectCount, live_before);
}

// Each way the downstream allocator can fail hands the negotiation to a new memory
// allocator, asked with the request record as the first choice left it.
struct FallbackCase {
  const char* name;
  HRESULT get_allocator;
  HRESULT set_properties;
  // How many NotifyAllocator calls the peer refuses before it accepts. With 1, the downstream
  // allocator is turned down and the replacement is taken; 0 leaves the peer accepting from the
  // start.
  int failing_notifies;
};

class AllocatorFallbackTest : public ConnectionTest, public ::testing::WithParamInterface<FallbackCase> {};

// Connect has to succeed in every case, since a failure of the first choice only moves the
// negotiation on. The peer must end up told of the same allocator the pin holds.
TEST_P(AllocatorFallbackTest, ReplacesTheDownstreamAllocatorAndReleasesIt) {
  const FallbackCase& c = GetParam();
  peer_->get_allocator_result = c.get_allocator;
  allocator_->set_properties_result = c.set_properties;
  if (c.failing_notifies > 0) {
    peer_->notify_allocator_result = E_FAIL;
    peer_->notify_failing_calls = c.failing_notifies;
  }
  AM_MEDIA_TYPE* type = Type({MEDIATYPE_Stream, kSubA, FORMAT_None});
  ASSERT_EQ(pin_ipin_->Connect(peer_, type), S_OK);

  ASSERT_NE(pin_->Allocator(), nullptr);
  EXPECT_NE(pin_->Allocator(), static_cast<IMemAllocator*>(allocator_));
  EXPECT_EQ(peer_->NotifiedAllocator(), pin_->Allocator());
  EXPECT_EQ(allocator_->References(), 2);  // nothing of the first choice is kept
  ASSERT_FALSE(pin_->seen_requests.empty());
  const ALLOCATOR_PROPERTIES& last = pin_->seen_requests.back();
  // Two requests are seen when the first choice got as far as ChooseBufferSize, as with refused
  // properties or a refused notification. When GetAllocator fails there is no first choice to
  // size, so a single request is seen and there is no rewritten record to compare.
  if (pin_->seen_requests.size() == 2) {
    // The second choice sees the record as the first ChooseBufferSize rewrote it.
    EXPECT_EQ(last.cbBuffer, pin_->script.buffers.cbBuffer);
    EXPECT_EQ(last.cBuffers, pin_->script.buffers.cBuffers);
  }
}

INSTANTIATE_TEST_SUITE_P(Failures, AllocatorFallbackTest,
                         ::testing::Values(FallbackCase{"GetAllocatorFails", E_FAIL, S_OK, 0},
                                           FallbackCase{"PropertiesRefused", S_OK, E_OUTOFMEMORY, 0},
                                           FallbackCase{"NotifyRefused", S_OK, S_OK, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RequirementsCase {
  const char* name;
  HRESULT result;
  // Tells whether the peer fills in the record at all. When it does not, the pin must work from
  // zeros, not from leftover memory.
  bool writes;
  ALLOCATOR_PROPERTIES written;
  ALLOCATOR_PROPERTIES expected;
};

class AllocatorRequirementsTest : public ConnectionTest,
                                  public ::testing::WithParamInterface<RequirementsCase> {};

TEST_P(AllocatorRequirementsTest, ReachChooseBufferSizeWithTheAlignmentAtLeastOne) {
  const RequirementsCase& c = GetParam();
  peer_->requirements_result = c.result;
  peer_->requirements_write = c.writes;
  peer_->requirements = c.written;
  ASSERT_EQ(pin_ipin_->Connect(peer_, Type({MEDIATYPE_Stream, kSubA, FORMAT_None})), S_OK);
  // One request means the peer's allocator was taken at the first try, so the record seen is the
  // one built from the requirements, before any ChooseBufferSize rewrote it.
  ASSERT_EQ(pin_->seen_requests.size(), 1u);
  const ALLOCATOR_PROPERTIES& seen = pin_->seen_requests[0];
  EXPECT_EQ(seen.cBuffers, c.expected.cBuffers);
  EXPECT_EQ(seen.cbBuffer, c.expected.cbBuffer);
  EXPECT_EQ(seen.cbAlign, c.expected.cbAlign);
  EXPECT_EQ(seen.cbPrefix, c.expected.cbPrefix);
}

// The fields are count, size, alignment and prefix. Only a zero alignment is changed: {3, 100, 0,
// 8} arrives as {3, 100, 1, 8}, an untouched record as {0, 0, 1, 0}, and an alignment of 16 stays
// 16.
INSTANTIATE_TEST_SUITE_P(
    Cases, AllocatorRequirementsTest,
    ::testing::Values(RequirementsCase{"NoRequirements", E_NOTIMPL, false, {}, {0, 0, 1, 0}},
                      RequirementsCase{"ZeroAlignment", S_OK, true, {3, 100, 0, 8}, {3, 100, 1, 8}},
                      RequirementsCase{"GivenAlignment", S_OK, true, {5, 200, 16, 0}, {5, 200, 16, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectionTest, BufferSizeRefusedByBothAllocatorsFailsAFullySpecifiedConnect) {
  allocator_->granted_buffer_size = 16;
  // The pin wants at least 1048576 bytes. The peer's allocator grants 16, and the framework's
  // allocator, tried next, falls short too. A fully specified type is attempted once, so that
  // attempt's E_FAIL comes back unchanged.
  pin_->script.min_buffer = 1 << 20;  // nothing grants this
  EXPECT_EQ(pin_ipin_->Connect(peer_, Type({MEDIATYPE_Stream, kSubA, FORMAT_None})), E_FAIL);
  EXPECT_EQ(log_.CountOf("Disconnect"), 1);  // the peer had accepted the connection
  ExpectNothingHeld();
}

// The same shortage with no type given: E_FAIL from an attempt counts as a plain refusal of that
// candidate, so the pin goes on through both lists and reports that no type was acceptable.
TEST_F(ConnectionTest, BufferSizeRefusedByBothAllocatorsIsFoldedAwayWhenNegotiating) {
  pin_->script.min_buffer = 1 << 20;
  peer_->offered_types = {Type({MEDIATYPE_Stream, kSubA, GUID_NULL})};
  EXPECT_EQ(pin_ipin_->Connect(peer_, nullptr), VFW_E_NO_ACCEPTABLE_TYPES);
  ExpectNothingHeld();
}

TEST_F(ConnectionTest, PeerOfTheSameDirectionIsRefusedBeforeItIsAskedForItsInput) {
  peer_->direction = PINDIR_OUTPUT;
  EXPECT_EQ(pin_ipin_->Connect(peer_, Type({MEDIATYPE_Stream, kSubA, FORMAT_None})), VFW_E_INVALID_DIRECTION);
  // The direction check comes first, so the peer is not asked for IMemInputPin and has nothing to
  // undo.
  EXPECT_THAT(log_.Calls(), ElementsAre("QueryDirection"));
  ExpectNothingHeld();
}

// The failure of QueryInterface reaches the caller as it is and is not mapped to a refusal of the
// type.
TEST_F(ConnectionTest, PeerWithoutMemInputFailsWithItsOwnAnswer) {
  peer_->has_mem_input = false;
  EXPECT_EQ(pin_ipin_->Connect(peer_, Type({MEDIATYPE_Stream, kSubA, FORMAT_None})), E_NOINTERFACE);
  ExpectNothingHeld();
}

TEST_F(ConnectionTest, FailureAfterThePeerAcceptedTellsItToDisconnect) {
  // Without an allocator from the peer, the framework's is the only choice, so one refused
  // NotifyAllocator ends the attempt and its code becomes the result of Connect.
  DropPeerAllocator();
  peer_->notify_allocator_result = VFW_E_BADALIGN;
  EXPECT_EQ(pin_ipin_->Connect(peer_, Type({MEDIATYPE_Stream, kSubA, FORMAT_None})), VFW_E_BADALIGN);
  // ReceiveConnection had already succeeded, so the peer holds a reference on the pin. Unless the
  // pin told it to disconnect, the peer would stay bound to a pin that no longer knows it.
  EXPECT_EQ(log_.CountOf("Disconnect"), 1);
  IPin* peer_view = reinterpret_cast<IPin*>(1);
  EXPECT_EQ(peer_->ConnectedTo(&peer_view), VFW_E_NOT_CONNECTED);
  ExpectNothingHeld();
}

// A peer may question the connecting pin from inside ReceiveConnection, so the pin has to record
// the peer and the type before it makes that call. Recording them afterwards would make both flags
// false.
TEST_F(ConnectionTest, PeerSeesThePinConnectedWithTheTypeDuringReceiveConnection) {
  bool saw_connected = false;
  bool saw_type = false;
  peer_->accept_type = [&](const AM_MEDIA_TYPE&) {
    IPin* back = nullptr;
    saw_connected = pin_ipin_->ConnectedTo(&back) == S_OK && back == static_cast<IPin*>(peer_);
    if (back != nullptr) back->Release();
    AM_MEDIA_TYPE seen;
    saw_type = pin_ipin_->ConnectionMediaType(&seen) == S_OK && IsEqualGUID(seen.subtype, kSubB);
    // Correct even if ConnectionMediaType fails, since a failing call still writes an empty type
    // with null pointers.
    ReleaseMediaTypeContents(&seen);
    return S_OK;
  };
  ASSERT_EQ(pin_ipin_->Connect(peer_, Type({MEDIATYPE_Stream, kSubB, FORMAT_None})), S_OK);
  EXPECT_TRUE(saw_connected);
  EXPECT_TRUE(saw_type);
}

// What CheckProposedType's refusal becomes, for Connect and for ReceiveConnection.
struct RefusalCase {
  HRESULT refusal;
  HRESULT expected;
};

class RefusalMappingTest : public ConnectionTest, public ::testing::WithParamInterface<RefusalCase> {};

// The log ends at CheckProposedType: the peer saw no ReceiveConnection, so it needs no Disconnect
// either.
TEST_P(RefusalMappingTest, ConnectMapsTheRefusalAndAsksThePeerNothingMore) {
  const HRESULT refusal = GetParam().refusal;
  pin_->script.check_type = [refusal](const AM_MEDIA_TYPE&) { return refusal; };
  EXPECT_EQ(pin_ipin_->Connect(peer_, Type({MEDIATYPE_Stream, kSubA, FORMAT_None})), GetParam().expected);
  EXPECT_THAT(log_.Calls(),
              ElementsAre("QueryDirection", "QueryInterface(IMemInputPin)", "CheckProposedType"));
  ExpectNothingHeld();
}

// The same table with the peer as the connector: whichever side starts, a code is mapped in the
// same way.
TEST_P(RefusalMappingTest, ReceiveConnectionMapsTheRefusal) {
  const HRESULT refusal = GetParam().refusal;
  pin_->script.check_type = [refusal](const AM_MEDIA_TYPE&) { return refusal; };
  EXPECT_EQ(pin_ipin_->ReceiveConnection(peer_, Type({MEDIATYPE_Stream, kSubA, FORMAT_None})),
            GetParam().expected);
  ExpectNothingHeld();
}

// S_FALSE is a success code by its sign, so a check with FAILED alone would take it for
// acceptance; only S_OK accepts. The general codes become VFW_E_TYPE_NOT_ACCEPTED, while
// E_OUTOFMEMORY and VFW_E_INVALIDMEDIATYPE tell the caller something specific and pass through.
INSTANTIATE_TEST_SUITE_P(Codes, RefusalMappingTest,
                         ::testing::Values(RefusalCase{S_FALSE, VFW_E_TYPE_NOT_ACCEPTED},
                                           RefusalCase{E_FAIL, VFW_E_TYPE_NOT_ACCEPTED},
                                           RefusalCase{E_INVALIDARG, VFW_E_TYPE_NOT_ACCEPTED},
                                           RefusalCase{E_OUTOFMEMORY, E_OUTOFMEMORY},
                                           RefusalCase{VFW_E_INVALIDMEDIATYPE, VFW_E_INVALIDMEDIATYPE}));

// Agreement over the two lists when Connect is given no type or a partial one.
struct NegotiationCase {
  const char* name;
  bool partial_stream_filter;          // Connect with {MEDIATYPE_Stream, -, GUID_NULL}, else none
  std::vector<TypeRecipe> peer_types;  // the peer's list
  bool peer_enumerates;                // EnumMediaTypes succeeds
  bool own_types_first;                // the pin's own list first
  // GUID has no ordering, so the map is keyed by Data1, which differs between the three subtypes.
  std::map<DWORD, HRESULT> receive;    // ReceiveConnection's answer by subtype Data1 (else S_OK)
  HRESULT expected;
  GUID connected_subtype;  // when expected is S_OK
};

class NegotiationTest : public ConnectionTest, public ::testing::WithParamInterface<NegotiationCase> {};

// One list is tried to its end, then the other, and the first type that both sides accept wins. A
// failed candidate must leave nothing behind, or the next one would start from a half-made
// connection.
TEST_P(NegotiationTest, ConnectsWithTheFirstAgreedTypeOrReportsTheRightFailure) {
  const NegotiationCase& c = GetParam();
  for (const TypeRecipe& recipe : c.peer_types) peer_->offered_types.push_back(Type(recipe));
  if (!c.peer_enumerates) peer_->enum_media_types_result = E_NOTIMPL;
  pin_->SetOwnTypesFirst(c.own_types_first);
  std::map<DWORD, HRESULT> receive = c.receive;
  // The lambda holds a copy of the map, because the peer keeps the lambda until after this test
  // body has returned.
  peer_->accept_type = [receive](const AM_MEDIA_TYPE& type) {
    auto found = receive.find(type.subtype.Data1);
    return found == receive.end() ? S_OK : found->second;
  };
  // A pUnk on every listed type: each fetched copy must be destroyed again.
  ScriptedClock* unk = new ScriptedClock();
  for (const AM_MEDIA_TYPE* type : peer_->offered_types) {
    // Type() made these objects non-const, so writing through the cast is allowed. Each listed
    // type owns one reference, given back when TearDown deletes it.
    const_cast<AM_MEDIA_TYPE*>(type)->pUnk = unk;
    unk->AddRef();
  }
  // The test's own reference plus one for each listed type: 3 for a list of two.
  const LONG unk_refs = unk->References();
  AM_MEDIA_TYPE* filter_type =
      c.partial_stream_filter ? Type({MEDIATYPE_Stream, GUID_NULL, GUID_NULL}) : nullptr;

  EXPECT_EQ(pin_ipin_->Connect(peer_, filter_type), c.expected);
  // Only the connection type of a connection made with a listed type keeps one.
  bool listed = c.expected == S_OK && !IsEqualGUID(c.connected_subtype, kSubOwn);
  // The pin's own type carries no pUnk, so a connection with kSubOwn adds nothing. With a listed
  // type the pin's stored copy adds exactly one; more would mean that a fetched candidate was not
  // destroyed.
  EXPECT_EQ(unk->References(), unk_refs + (listed ? 1 : 0));
  if (c.expected == S_OK) {
    EXPECT_TRUE(IsEqualGUID(pin_->ConnectionType().subtype, c.connected_subtype));
  } else {
    ExpectNothingHeld();
  }
  // The listed types give their pUnk references back when the test deletes them.
  unk->Release();
}

const TypeRecipe kStreamA{MEDIATYPE_Stream, kSubA, GUID_NULL};
const TypeRecipe kStreamB{MEDIATYPE_Stream, kSubB, GUID_NULL};
// Shares its subtype with kStreamA but has another major type, so AcceptStream refuses it and the
// peer's scripted answer for kSubA does not come into play.
const TypeRecipe kAudioA{MEDIATYPE_Audio, kSubA, GUID_NULL};

// E_FAIL, E_INVALIDARG and VFW_E_TYPE_NOT_ACCEPTED are plain refusals and end as
// VFW_E_NO_ACCEPTABLE_TYPES; other failures are specific. In FirstSpecificFailureOfAPassWins the
// pin's own type fails plainly with E_FAIL, then the peer's list gives E_ABORT and E_OUTOFMEMORY,
// and the earlier one, E_ABORT, is reported. In BothPassesFailTheSecondIsReported the peer's list
// ends with E_ABORT and the pin's own with E_OUTOFMEMORY, and the later pass decides.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, NegotiationTest,
    ::testing::Values(
        NegotiationCase{"PeerTypeFirst", false, {kStreamA}, true, false, {}, S_OK, kSubA},
        NegotiationCase{"EmptyPeerListFallsToOwn", false, {}, true, false, {}, S_OK, kSubOwn},
        NegotiationCase{"PeerWithoutEnumeratorFallsToOwn", false, {}, false, false, {}, S_OK, kSubOwn},
        NegotiationCase{"RefusedPeerTypeFallsToOwn", false, {kAudioA}, true, false, {}, S_OK, kSubOwn},
        NegotiationCase{"SecondPeerTypeAfterARefusal",
                        false,
                        {kStreamA, kStreamB},
                        true,
                        false,
                        {{kSubA.Data1, E_FAIL}},
                        S_OK,
                        kSubB},
        NegotiationCase{
            "PartialTypeSkipsOtherMajors", true, {kAudioA, kStreamB}, true, false, {}, S_OK, kSubB},
        NegotiationCase{"OwnTypesFirst", false, {kStreamA}, true, true, {}, S_OK, kSubOwn},
        NegotiationCase{"OnlyPlainRefusals",
                        false,
                        {kStreamA, kAudioA},
                        true,
                        false,
                        {{kSubA.Data1, VFW_E_TYPE_NOT_ACCEPTED}, {kSubOwn.Data1, E_INVALIDARG}},
                        VFW_E_NO_ACCEPTABLE_TYPES,
                        GUID_NULL},
        // A specific failure of the first pass (the pin's own type) is replaced when
        // the second pass finds no candidate at all (no peer type matches).
        NegotiationCase{"SecondPassWithoutCandidateWins",
                        true,
                        {kAudioA},
                        true,
                        true,
                        {{kSubOwn.Data1, E_ABORT}},
                        VFW_E_NO_ACCEPTABLE_TYPES,
                        GUID_NULL},
        NegotiationCase{"BothPassesFailTheSecondIsReported",
                        false,
                        {kStreamA},
                        true,
                        false,
                        {{kSubA.Data1, E_ABORT}, {kSubOwn.Data1, E_OUTOFMEMORY}},
                        E_OUTOFMEMORY,
                        GUID_NULL},
        NegotiationCase{"FirstSpecificFailureOfAPassWins",
                        false,
                        {kStreamA, kStreamB},
                        true,
                        true,
                        {{kSubOwn.Data1, E_FAIL}, {kSubA.Data1, E_ABORT}, {kSubB.Data1, E_OUTOFMEMORY}},
                        E_ABORT,
                        GUID_NULL}),
    [](const auto& info) { return std::string(info.param.name); });

// The partial type filters both lists by major type: the peer offers audio and the pin offers a
// stream, so video leaves no candidate and ReceiveConnection is not called.
TEST_F(ConnectionTest, PartialTypeMatchingNeitherListFindsNoAcceptableType) {
  peer_->offered_types = {Type(kAudioA)};
  EXPECT_EQ(pin_ipin_->Connect(peer_, Type({MEDIATYPE_Video, GUID_NULL, GUID_NULL})),
            VFW_E_NO_ACCEPTABLE_TYPES);
  EXPECT_EQ(log_.CountOf("ReceiveConnection"), 0);
  ExpectNothingHeld();
}

// The caller asked for exactly this type, so its refusal is final and is reported as such, not as
// an exhausted list.
TEST_F(ConnectionTest, FullySpecifiedTypeRefusedIsTriedAloneWithoutEnumerating) {
  pin_->script.check_type = [](const AM_MEDIA_TYPE&) { return E_INVALIDARG; };
  EXPECT_EQ(pin_ipin_->Connect(peer_, Type({MEDIATYPE_Audio, kSubA, FORMAT_None})), VFW_E_TYPE_NOT_ACCEPTED);
  EXPECT_EQ(log_.CountOf("EnumMediaTypes"), 0);
  ExpectNothingHeld();
}

TEST_F(ConnectionTest, PreconditionsOfConnect) {
  EXPECT_EQ(pin_ipin_->Connect(nullptr, nullptr), E_POINTER);

  ASSERT_EQ(filter_->Pause(), S_OK);  // the pin is not connected: nothing starts
  EXPECT_EQ(pin_ipin_->Connect(peer_, Type(kStreamA)), VFW_E_NOT_STOPPED);
  ASSERT_EQ(filter_->Stop(), S_OK);
  // Both refusals, the null peer and the filter that is not stopped, come before the first call to
  // the peer.
  EXPECT_TRUE(log_.Calls().empty());

  ASSERT_EQ(pin_ipin_->Connect(peer_, Type({MEDIATYPE_Stream, kSubA, FORMAT_None})), S_OK);
  EXPECT_EQ(pin_ipin_->Connect(peer_, Type(kStreamA)), VFW_E_ALREADY_CONNECTED);
}

TEST_F(ConnectionTest, ConnectedPinAnswersAlreadyConnectedEvenWhileRunning) {
  // Ends the stream at the first request, so the filter can run without producing any data.
  pin_->script.fill = [](IMediaSample*, int) { return FillResult::End(); };
  ASSERT_EQ(pin_ipin_->Connect(peer_, Type({MEDIATYPE_Stream, kSubA, FORMAT_None})), S_OK);
  ASSERT_EQ(filter_->Run(0), S_OK);
  // The pin is connected and the filter is running, so two refusals would fit. This answer shows
  // that the connection is checked before the state.
  EXPECT_EQ(pin_ipin_->Connect(peer_, Type(kStreamA)), VFW_E_ALREADY_CONNECTED);
  EXPECT_EQ(pin_ipin_->Disconnect(), VFW_E_NOT_STOPPED);
  ASSERT_EQ(filter_->Stop(), S_OK);
}

TEST_F(ConnectionTest, DisconnectGivesBackEverythingAndKeepsTheTypeHidden) {
  EXPECT_EQ(pin_ipin_->Disconnect(), S_FALSE);
  ASSERT_EQ(pin_ipin_->Connect(peer_, Type({MEDIATYPE_Stream, kSubA, FORMAT_None})), S_OK);
  EXPECT_EQ(pin_ipin_->Disconnect(), S_OK);
  // Disconnecting the pin does not disconnect the peer. Each end is told separately, and until
  // then the peer's reference would upset the filter count.
  peer_->Disconnect();
  ExpectNothingHeld();

  AM_MEDIA_TYPE seen;
  // The filler bytes show that the failing call writes every field checked below; zeroed memory
  // could hide a field left untouched.
  std::memset(&seen, 0xAB, sizeof(seen));
  EXPECT_EQ(pin_ipin_->ConnectionMediaType(&seen), VFW_E_NOT_CONNECTED);
  EXPECT_TRUE(IsEqualGUID(seen.majortype, GUID_NULL));
  EXPECT_EQ(seen.bFixedSizeSamples, TRUE);
  EXPECT_EQ(seen.lSampleSize, 1u);
  EXPECT_EQ(seen.pbFormat, nullptr);
  EXPECT_EQ(seen.pUnk, nullptr);
}

// Disconnect decommits the allocator before it gives anything up. If that is refused, the
// allocator, the input interface and the connection all stay, so the caller can try again.
TEST_F(ConnectionTest, RefusedDecommitKeepsThePinConnected) {
  ASSERT_EQ(pin_ipin_->Connect(peer_, Type({MEDIATYPE_Stream, kSubA, FORMAT_None})), S_OK);
  allocator_->decommit_result = VFW_E_BUFFERS_OUTSTANDING;
  EXPECT_EQ(pin_ipin_->Disconnect(), VFW_E_BUFFERS_OUTSTANDING);
  EXPECT_TRUE(pin_->IsConnected());
  EXPECT_EQ(pin_->Allocator(), allocator_);
  EXPECT_NE(pin_->DownstreamInput(), nullptr);
  // TearDown expects its own Disconnect to return S_OK, so the refusal has to be lifted first.
  allocator_->decommit_result = S_OK;
}

TEST_F(ConnectionTest, ConnectionMediaTypeIsADeepCopy) {
  AM_MEDIA_TYPE* type = Type({MEDIATYPE_Stream, kSubA, FORMAT_None});
  type->cbFormat = 4;
  // A format block belongs to its media type and is freed with the COM task allocator, so it has
  // to be allocated there too.
  type->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(4));
  std::memcpy(type->pbFormat, "abcd", 4);
  ASSERT_EQ(pin_ipin_->Connect(peer_, type), S_OK);

  AM_MEDIA_TYPE seen;
  ASSERT_EQ(pin_ipin_->ConnectionMediaType(&seen), S_OK);
  ASSERT_EQ(seen.cbFormat, 4u);
  // Different addresses with equal bytes: the caller can release its copy without touching the
  // connection's type.
  EXPECT_NE(seen.pbFormat, type->pbFormat);
  EXPECT_EQ(std::memcmp(seen.pbFormat, "abcd", 4), 0);
  ReleaseMediaTypeContents(&seen);
  EXPECT_EQ(pin_ipin_->ConnectionMediaType(nullptr), E_POINTER);
}

TEST_F(ConnectionTest, DestroyingAConnectedFilterGivesBackWhatTheConnectionHolds) {
  ASSERT_EQ(pin_ipin_->Connect(peer_, Type({MEDIATYPE_Stream, kSubA, FORMAT_None})), S_OK);
  peer_->Disconnect();  // drops the peer's reference on the pin, and so on the filter
  filter_->Release();
  filter_ = TestSourceFilter::Create();  // for the teardown
  pin_ = nullptr;
  // The counts are read directly because ExpectNothingHeld would use pin_, which is null here, and
  // the old filter's baseline.
  EXPECT_EQ(peer_->References(), 1);
  EXPECT_EQ(allocator_->References(), 2);
  HRESULT hr;
  // TearDown calls IsConnected through pin_ without a null check, so it needs a live pin. This one
  // is not connected, so nothing is disconnected.
  pin_ = new TestStreamPin(&hr, filter_, PinScript{});
}

TEST_F(ConnectionTest, ReceiveConnectionRecordsThePeerAndAgreesAnAllocator) {
  EXPECT_EQ(pin_ipin_->ReceiveConnection(nullptr, Type(kStreamA)), E_POINTER);
  EXPECT_EQ(pin_ipin_->ReceiveConnection(peer_, nullptr), E_POINTER);
  // The roles are reversed: the peer is the connector, yet the output pin still chooses the
  // allocator and notifies the peer of it.
  ASSERT_EQ(pin_ipin_->ReceiveConnection(peer_, Type(kStreamA)), S_OK);
  EXPECT_EQ(pin_->ConnectedPin(), static_cast<IPin*>(peer_));
  EXPECT_EQ(pin_->Allocator(), allocator_);
  EXPECT_EQ(log_.CountOf("ReceiveConnection"), 0);  // the connector is not called back
  EXPECT_EQ(pin_ipin_->ReceiveConnection(peer_, Type(kStreamA)), VFW_E_ALREADY_CONNECTED);
}

TEST_F(ConnectionTest, ReceiveConnectionFailingToFinishHoldsNothing) {
  allocator_->set_properties_result = E_OUTOFMEMORY;
  DropPeerAllocator();
  // The only allocator left is the framework's, and the peer refuses it, so E_ABORT is returned
  // unchanged and the recorded peer has to be dropped again.
  peer_->notify_allocator_result = E_ABORT;
  EXPECT_EQ(pin_ipin_->ReceiveConnection(peer_, Type(kStreamA)), E_ABORT);
  ExpectNothingHeld();
}

TEST_F(ConnectionTest, PinInformationAndInterfaces) {
  PIN_INFO info;
  ASSERT_EQ(pin_ipin_->QueryPinInfo(&info), S_OK);
  EXPECT_EQ(info.pFilter, filter_->BaseFilter());
  EXPECT_EQ(info.dir, PINDIR_OUTPUT);
  EXPECT_EQ(WideString(info.achName), WSTR("Test Stream"));
  // QueryPinInfo returns the filter with a reference added. Keeping it would break the exact
  // counts compared further down.
  info.pFilter->Release();
  EXPECT_EQ(pin_ipin_->QueryPinInfo(nullptr), E_POINTER);

  PIN_DIRECTION direction;
  ASSERT_EQ(pin_ipin_->QueryDirection(&direction), S_OK);
  EXPECT_EQ(direction, PINDIR_OUTPUT);

  void* out = reinterpret_cast<void*>(1);
  // The pin shares the filter's reference count but not its interfaces, and a failed query must
  // set the pointer to null.
  EXPECT_EQ(pin_ipin_->QueryInterface(IID_IBaseFilter, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  IQualityControl* quality = nullptr;
  ASSERT_EQ(pin_ipin_->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&quality)), S_OK);
  EXPECT_EQ(RefCount(filter_->BaseFilter()), filter_refs_ + 1);  // the reference lands on the filter
  EXPECT_EQ(quality->SetSink(nullptr), S_OK);
  quality->Release();
  EXPECT_EQ(RefCount(filter_->BaseFilter()), filter_refs_);

  // End of stream and flushing travel downstream, so nobody may send them to an output pin;
  // NewSegment is accepted all the same.
  EXPECT_EQ(pin_ipin_->EndOfStream(), E_UNEXPECTED);
  EXPECT_EQ(pin_ipin_->BeginFlush(), E_UNEXPECTED);
  EXPECT_EQ(pin_ipin_->EndFlush(), E_UNEXPECTED);
  EXPECT_EQ(pin_ipin_->NewSegment(0, 10, 1.0), S_OK);
  EXPECT_EQ(pin_ipin_->QueryInternalConnections(nullptr, nullptr), E_NOTIMPL);
}

TEST_F(ConnectionTest, QueryAcceptTurnsEveryRefusalIntoSFalse) {
  // Connect would pass this code through. QueryAccept answers only yes or no, so even a lack of
  // memory becomes S_FALSE.
  pin_->script.check_type = [](const AM_MEDIA_TYPE&) { return E_OUTOFMEMORY; };
  EXPECT_EQ(pin_ipin_->QueryAccept(Type(kStreamA)), S_FALSE);
  pin_->script.check_type = AcceptStream;
  EXPECT_EQ(pin_ipin_->QueryAccept(Type(kStreamA)), S_OK);
  EXPECT_EQ(pin_ipin_->QueryAccept(nullptr), E_POINTER);
}

TEST_F(ConnectionTest, LongNameIsCutTo127Characters) {
  WideString name(200, WCHAR('n'));
  HRESULT hr;
  auto* named = new TestStreamPin(&hr, filter_, PinScript{}, name.c_str());
  PIN_INFO info;
  ASSERT_EQ(named->QueryPinInfo(&info), S_OK);
  // achName has room for 128 characters including the terminating null, so 127 of the 200 survive.
  EXPECT_EQ(WideString(info.achName), name.substr(0, 127));
  info.pFilter->Release();
}

// Each streaming call has to fail with a code when there is neither a peer nor an allocator,
// instead of using a null pointer.
TEST_F(ConnectionTest, UnconnectedPinCannotStream) {
  IMediaSample* sample = nullptr;
  EXPECT_EQ(pin_->GetEmptySample(&sample, nullptr, nullptr, 0), E_NOINTERFACE);
  EXPECT_EQ(pin_->DeliverSample(nullptr), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(pin_->SendEndOfStream(), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(pin_->SendBeginFlush(), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(pin_->SendEndFlush(), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(pin_->SendNewSegment(0, 1, 1.0), VFW_E_NOT_CONNECTED);
  // The qualified name runs the base class's own code, whatever a derived class overrides.
  EXPECT_EQ(pin_->OutputPinBase::Activate(), VFW_E_NO_ALLOCATOR);
  EXPECT_EQ(pin_->OutputPinBase::Deactivate(), VFW_E_NO_ALLOCATOR);
}

}  // namespace
