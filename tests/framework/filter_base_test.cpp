// The filter base and the source filter base: the state machine and how it reaches the
// connected pins, the clock, graph membership and events, pin identifiers, the pin
// array, interfaces and registration without a record.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/com_object.h"
#include "support/counted_double.h"
#include "support/scripted_graph.h"
#include "support/scripted_pins.h"
#include "support/test_filters.h"
#include "support/wide_text.h"

namespace {

using test_support::CallLog;
using test_support::Lifetime;
using test_support::PinScript;
using test_support::PostedEvent;
using test_support::RefCount;
using test_support::ScriptedClock;
using test_support::ScriptedDownstreamPin;
using test_support::ScriptedGraph;
using test_support::TestSourceFilter;
using test_support::TestStreamPin;
using test_support::WideString;
using ::testing::ElementsAre;

// A pin whose state hooks are scripted and recorded as "Activate(name)" and so on.
class StatePin : public TestStreamPin {
 public:
  // The base constructor writes its result before this class's own members are initialised. A
  // member with an initialiser would overwrite that result afterwards, so the address passed is
  // that of a static.
  StatePin(SourceFilterBase* filter, CallLog* log, const std::string& name)
      : TestStreamPin(&construction_result, filter, PinScript{}), log_(log), name_(name) {}

  HRESULT Activate() override { return Record("Activate", activate); }
  HRESULT Deactivate() override { return Record("Deactivate", deactivate); }
  HRESULT StartRunning(REFERENCE_TIME start) override {
    // The initial -1 lets a test tell a start time of 0 from a hook that was never called.
    started_at = start;
    return Record("StartRunning", start_running);
  }

  static HRESULT construction_result;  // AddStreamPin's answer for the last pin made
  HRESULT activate = S_OK;
  HRESULT deactivate = S_OK;
  HRESULT start_running = S_OK;
  REFERENCE_TIME started_at = -1;

 private:
  HRESULT Record(const char* hook, HRESULT result) {
    // The call is logged before the scripted result is returned, so a failing hook appears in the
    // log too. Both pins write to one log, which makes the order between pins visible.
    log_->Add(std::string(hook) + "(" + name_ + ")");
    return result;
  }

  CallLog* const log_;
  const std::string name_;
};

HRESULT StatePin::construction_result = E_FAIL;

// Two pins on one filter share one call log, so a test can check which hooks each state change
// reaches and in what order. Pins start unconnected, and a test calls Connect for those that
// should take part.
class FilterStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    filter_ = TestSourceFilter::Create();
    first_ = new StatePin(filter_, &log_, "1");
    second_ = new StatePin(filter_, &log_, "2");
  }

  void TearDown() override {
    // Some tests end with the filter paused, so it is stopped before any connection is taken
    // apart. The filter is released last because the pins used in the loop are destroyed with it.
    filter_->Stop();
    for (StatePin* pin : {first_, second_}) {
      if (pin->IsConnected()) pin->Disconnect();
    }
    for (ScriptedDownstreamPin* peer : peers_) {
      peer->Disconnect();
      peer->Release();
    }
    filter_->Release();
  }

  // Gives the pin a peer, so that the filter calls its state hooks.
  void Connect(StatePin* pin) {
    auto* peer = new ScriptedDownstreamPin(nullptr);
    // The peer is noted before the connection is tried, so TearDown releases it even if Connect
    // fails. A failed ASSERT leaves only this helper, and the calling test goes on.
    peers_.push_back(peer);
    // Accepting any type makes the connection independent of what the pin offers.
    pin->script.check_type = [](const AM_MEDIA_TYPE&) { return S_OK; };
    AM_MEDIA_TYPE type;
    ResetMediaType(&type);
    type.majortype = MEDIATYPE_Stream;
    type.formattype = FORMAT_None;
    // The peer has no allocator: the pin brings the memory allocator.
    ASSERT_EQ(pin->PinInterface()->Connect(peer, &type), S_OK);
  }

  FILTER_STATE State() {
    // Starting from State_Running keeps a GetState that writes nothing from passing for a stopped
    // filter.
    FILTER_STATE state = State_Running;
    EXPECT_EQ(filter_->GetState(0, &state), S_OK);
    return state;
  }

  CallLog log_;
  TestSourceFilter* filter_ = nullptr;
  StatePin* first_ = nullptr;
  StatePin* second_ = nullptr;
  std::vector<ScriptedDownstreamPin*> peers_;
};

TEST_F(FilterStateTest, NewFilterIsStoppedWhateverTheTimeout) {
  for (DWORD timeout : {0u, 100u, INFINITE}) {
    FILTER_STATE state = State_Running;
    EXPECT_EQ(filter_->GetState(timeout, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
  }
  EXPECT_EQ(filter_->GetState(0, nullptr), E_POINTER);
}

// Run on a stopped filter first goes through the pause step: both pins are activated before either
// is started. Stream time is the clock's time minus the start time, so with the clock at 5000 it
// is 3800 after Run(1200) and 3000 after Run(2000).
TEST_F(FilterStateTest, RunFromStoppedActivatesThenStartsEveryConnectedPin) {
  Connect(first_);
  Connect(second_);
  auto* clock = new ScriptedClock();
  clock->now = 5000;
  ASSERT_EQ(filter_->SetSyncSource(clock), S_OK);

  ASSERT_EQ(filter_->Run(1200), S_OK);
  EXPECT_THAT(log_.Calls(), ElementsAre("Activate(1)", "Activate(2)", "StartRunning(1)", "StartRunning(2)"));
  EXPECT_EQ(first_->started_at, 1200);
  EXPECT_EQ(State(), State_Running);
  REFERENCE_TIME now = 0;
  ASSERT_EQ(filter_->CurrentStreamTime(&now), S_OK);
  EXPECT_EQ(now, 5000 - 1200);

  log_.Clear();
  ASSERT_EQ(filter_->Run(2000), S_OK);  // already running: only the start time changes
  EXPECT_TRUE(log_.Calls().empty());
  ASSERT_EQ(filter_->CurrentStreamTime(&now), S_OK);
  EXPECT_EQ(now, 3000);

  ASSERT_EQ(filter_->Pause(), S_OK);  // from running: no pin is called
  EXPECT_TRUE(log_.Calls().empty());
  EXPECT_EQ(State(), State_Paused);

  ASSERT_EQ(filter_->Stop(), S_OK);
  EXPECT_THAT(log_.Calls(), ElementsAre("Deactivate(1)", "Deactivate(2)"));
  // The filter gives up its reference on the clock here, which leaves only the test's own.
  ASSERT_EQ(filter_->SetSyncSource(nullptr), S_OK);
  EXPECT_EQ(clock->References(), 1);
  clock->Release();
}

// Only the second pin has a peer. The filter has to check the connection at each of the three
// transitions, not just at activation.
TEST_F(FilterStateTest, UnconnectedPinsAreNeverCalled) {
  Connect(second_);
  ASSERT_EQ(filter_->Pause(), S_OK);
  ASSERT_EQ(filter_->Run(0), S_OK);
  ASSERT_EQ(filter_->Stop(), S_OK);
  EXPECT_THAT(log_.Calls(), ElementsAre("Activate(2)", "StartRunning(2)", "Deactivate(2)"));
}

// A single Activate in the log shows that the second Pause does not activate the pin again and
// that Stop on a stopped filter calls no Deactivate.
TEST_F(FilterStateTest, StopOnStoppedAndPauseOnPausedChangeNothing) {
  Connect(first_);
  ASSERT_EQ(filter_->Stop(), S_OK);
  ASSERT_EQ(filter_->Pause(), S_OK);
  ASSERT_EQ(filter_->Pause(), S_OK);
  EXPECT_THAT(log_.Calls(), ElementsAre("Activate(1)"));
}

// The first two values are what each pin's Deactivate answers, and the third is what Stop must
// report.
struct StopCase {
  HRESULT first;
  HRESULT second;
  HRESULT expected;
};

class StopFailureTest : public FilterStateTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopFailureTest, StopsEveryPinAndReportsTheFirstFailure) {
  Connect(first_);
  Connect(second_);
  ASSERT_EQ(filter_->Pause(), S_OK);
  // The log is emptied after Pause so that it holds only the calls made by Stop.
  log_.Clear();
  first_->deactivate = GetParam().first;
  second_->deactivate = GetParam().second;
  EXPECT_EQ(filter_->Stop(), GetParam().expected);
  EXPECT_THAT(log_.Calls(), ElementsAre("Deactivate(1)", "Deactivate(2)"));
  EXPECT_EQ(State(), State_Stopped);
}

// Stop keeps the first failure it meets: E_FAIL followed by E_ABORT gives E_FAIL. S_FALSE is not a
// failure and is not passed on, so that case ends in S_OK. Whatever the pins answer, the filter
// ends up stopped.
INSTANTIATE_TEST_SUITE_P(Cases, StopFailureTest,
                         ::testing::Values(StopCase{S_OK, E_ABORT, E_ABORT}, StopCase{E_FAIL, S_OK, E_FAIL},
                                           StopCase{E_FAIL, E_ABORT, E_FAIL}, StopCase{S_FALSE, S_OK, S_OK}));

TEST_F(FilterStateTest, FailedActivateLeavesTheFilterStoppedAndStopsAtThatPin) {
  Connect(first_);
  Connect(second_);
  first_->activate = VFW_E_NO_ALLOCATOR;
  EXPECT_EQ(filter_->Pause(), VFW_E_NO_ALLOCATOR);
  EXPECT_THAT(log_.Calls(), ElementsAre("Activate(1)"));
  EXPECT_EQ(State(), State_Stopped);

  log_.Clear();
  first_->activate = S_OK;
  second_->activate = E_OUTOFMEMORY;
  // The first pin has been activated when the second one fails. The log ends there, with no
  // StartRunning and no Deactivate, and Run returns the second pin's error.
  EXPECT_EQ(filter_->Run(7), E_OUTOFMEMORY);
  EXPECT_THAT(log_.Calls(), ElementsAre("Activate(1)", "Activate(2)"));
  EXPECT_EQ(State(), State_Stopped);
}

// Both activations succeed, so the filter has already reached the paused state when the first pin
// refuses to start. The second pin is not started, and the filter stays paused rather than going
// back to stopped.
TEST_F(FilterStateTest, FailedStartRunningLeavesTheFilterPaused) {
  Connect(first_);
  Connect(second_);
  first_->start_running = E_ABORT;
  EXPECT_EQ(filter_->Run(0), E_ABORT);
  EXPECT_THAT(log_.Calls(), ElementsAre("Activate(1)", "Activate(2)", "StartRunning(1)"));
  EXPECT_EQ(State(), State_Paused);
}

TEST_F(FilterStateTest, ClockIsHeldWithOneReference) {
  IReferenceClock* out = reinterpret_cast<IReferenceClock*>(1);
  ASSERT_EQ(filter_->GetSyncSource(&out), S_OK);
  // Having no clock is a normal state: the query succeeds and stores null. Only the stream time
  // needs a clock, and it answers VFW_E_NO_CLOCK.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(filter_->GetSyncSource(nullptr), E_POINTER);
  REFERENCE_TIME now = 0;
  EXPECT_EQ(filter_->CurrentStreamTime(&now), VFW_E_NO_CLOCK);

  auto* clock = new ScriptedClock();
  ASSERT_EQ(filter_->SetSyncSource(clock), S_OK);
  // One reference is the test's and one is the filter's. GetSyncSource adds a third, which its
  // caller has to release.
  EXPECT_EQ(clock->References(), 2);
  ASSERT_EQ(filter_->GetSyncSource(&out), S_OK);
  EXPECT_EQ(out, clock);
  EXPECT_EQ(clock->References(), 3);
  out->Release();
  clock->get_time_result = E_ABORT;
  // An error from the clock itself is passed on unchanged.
  EXPECT_EQ(filter_->CurrentStreamTime(&now), E_ABORT);

  auto* other = new ScriptedClock();
  ASSERT_EQ(filter_->SetSyncSource(other), S_OK);
  // Setting another clock gives the previous one back at once.
  EXPECT_EQ(clock->References(), 1);
  clock->Release();
  filter_->Release();  // the destructor gives the clock back
  EXPECT_EQ(other->References(), 1);
  other->Release();
  // TearDown uses the filter and both pins, and all three went with the release above, so the test
  // replaces them.
  filter_ = TestSourceFilter::Create();
  first_ = new StatePin(filter_, &log_, "1");
  second_ = new StatePin(filter_, &log_, "2");
}

TEST_F(FilterStateTest, InterfacesOfTheFilter) {
  IBaseFilter* base = filter_->BaseFilter();
  // IBaseFilter derives from IMediaFilter, and that from IPersist, so a single pointer answers all
  // three identifiers. Each answer adds a reference, given back through base.
  for (const IID* iid : {&IID_IBaseFilter, &IID_IMediaFilter, &IID_IPersist}) {
    void* out = nullptr;
    ASSERT_EQ(base->QueryInterface(*iid, &out), S_OK);
    EXPECT_EQ(out, static_cast<void*>(base));
    base->Release();
  }
  IAMovieSetup* setup = nullptr;
  // The setup interface is a separate one, so it is released through its own pointer. Without a
  // registration record it answers S_FALSE, which is still a success code.
  ASSERT_EQ(base->QueryInterface(IID_IAMovieSetup, reinterpret_cast<void**>(&setup)), S_OK);
  EXPECT_EQ(setup->Register(), S_FALSE);  // no registration record
  EXPECT_EQ(setup->Unregister(), S_FALSE);
  setup->Release();
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(base->QueryInterface(IID_IPin, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(base->QueryInterface(IID_IBaseFilter, nullptr), E_POINTER);

  CLSID clsid = GUID_NULL;
  ASSERT_EQ(base->GetClassID(&clsid), S_OK);
  EXPECT_TRUE(IsEqualGUID(clsid, test_support::CLSID_TestSourceFilter));
  EXPECT_EQ(base->GetClassID(nullptr), E_POINTER);
  LPWSTR vendor = nullptr;
  EXPECT_EQ(base->QueryVendorInfo(&vendor), E_NOTIMPL);
}

TEST(FilterLifetimeTest, FilterAndPinsCountAsLiveObjects) {
  LONG before = ActiveObjectCount;
  TestSourceFilter* filter = TestSourceFilter::Create();
  HRESULT hr = E_FAIL;
  // The pointer is not kept, because the pin joins the filter's array and is destroyed with the
  // filter. That is why releasing the filter alone takes the count of live objects down by two.
  new TestStreamPin(&hr, filter, PinScript{});
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(ActiveObjectCount, before + 2);
  filter->Release();
  EXPECT_EQ(ActiveObjectCount, before);
}

class GraphMembershipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    filter_ = TestSourceFilter::Create();
    graph_ = new ScriptedGraph();
  }
  void TearDown() override {
    // The filter keeps no reference on the graph it joined, so the graph has to outlive it and is
    // released second.
    filter_->Release();
    graph_->Release();
  }

  TestSourceFilter* filter_ = nullptr;
  ScriptedGraph* graph_ = nullptr;
};

TEST_F(GraphMembershipTest, JoinKeepsNoReferenceAndInfoHandsOneOut) {
  // The name field of FILTER_INFO holds 128 characters including the terminator, so a name of 200
  // is cut to its first 127.
  WideString long_name(200, WCHAR('x'));
  ASSERT_EQ(filter_->JoinFilterGraph(graph_, long_name.c_str()), S_OK);
  // A filter graph holds references on its filters, so a reference in the other direction would
  // form a cycle that keeps both alive.
  EXPECT_EQ(graph_->References(), 1);

  FILTER_INFO info;
  ASSERT_EQ(filter_->QueryFilterInfo(&info), S_OK);
  EXPECT_EQ(WideString(info.achName), long_name.substr(0, 127));
  EXPECT_EQ(info.pGraph, static_cast<IFilterGraph*>(graph_));
  EXPECT_EQ(graph_->References(), 2);
  info.pGraph->Release();
  EXPECT_EQ(filter_->QueryFilterInfo(nullptr), E_POINTER);

  // Joining with a null name clears the long name stored before; it does not keep the old one.
  ASSERT_EQ(filter_->JoinFilterGraph(graph_, nullptr), S_OK);
  ASSERT_EQ(filter_->QueryFilterInfo(&info), S_OK);
  EXPECT_EQ(info.achName[0], 0);
  info.pGraph->Release();

  ASSERT_EQ(filter_->JoinFilterGraph(nullptr, nullptr), S_OK);
  ASSERT_EQ(filter_->QueryFilterInfo(&info), S_OK);
  EXPECT_EQ(info.achName[0], 0);
  EXPECT_EQ(info.pGraph, nullptr);
  // Once the filter has left the graph there is no sink to post to. The event is refused, and the
  // old graph must not receive it.
  EXPECT_EQ(filter_->PostEvent(EC_COMPLETE, 1, 2), E_NOTIMPL);
  EXPECT_TRUE(graph_->Events().empty());
}

TEST_F(GraphMembershipTest, GraphWithoutEventSinkTakesNoEvents) {
  auto* mute = new ScriptedGraph(Lifetime::kHeap, nullptr, /*has_event_sink=*/false);
  ASSERT_EQ(filter_->JoinFilterGraph(mute, WSTR("f")), S_OK);
  EXPECT_EQ(filter_->PostEvent(EC_ERRORABORT, E_FAIL, 0), E_NOTIMPL);
  EXPECT_EQ(mute->References(), 1);
  // The filter must leave before the graph is released. It holds the graph without a reference and
  // would otherwise keep a dangling pointer.
  filter_->JoinFilterGraph(nullptr, nullptr);
  mute->Release();
}

// The flag marks the cases in which the sink must receive the filter itself in place of param2.
struct EventCase {
  LONG code;
  LONG_PTR param1;
  LONG_PTR param2;
  bool second_is_filter;
};

class PostEventTest : public GraphMembershipTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(PostEventTest, ReachesTheSinkWithTheFilterAsCompletionSource) {
  const EventCase& c = GetParam();
  ASSERT_EQ(filter_->JoinFilterGraph(graph_, WSTR("f")), S_OK);
  // S_FALSE differs from the usual S_OK, so it shows that PostEvent returns the sink's own answer.
  graph_->notify_result = S_FALSE;
  EXPECT_EQ(filter_->PostEvent(c.code, c.param1, c.param2), S_FALSE);
  std::vector<PostedEvent> events = graph_->Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, c.code);
  EXPECT_EQ(events[0].param1, c.param1);
  // For EC_COMPLETE the caller's second parameter, 22 in the case below, is replaced by the
  // filter's address. The cast to IBaseFilter comes first because the filter has several bases and
  // their addresses can differ.
  LONG_PTR expected =
      c.second_is_filter ? reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(filter_)) : c.param2;
  EXPECT_EQ(events[0].param2, expected);
  EXPECT_EQ(RefCount(filter_->BaseFilter()), 1u);  // no reference taken for the event
}

INSTANTIATE_TEST_SUITE_P(Codes, PostEventTest,
                         ::testing::Values(EventCase{EC_COMPLETE, 11, 22, true},
                                           EventCase{EC_ERRORABORT, E_FAIL, 0, false},
                                           EventCase{EC_USERABORT, 5, 6, false}));

class PinIdentifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    filter_ = TestSourceFilter::Create();
    HRESULT hr;
    first_ = new TestStreamPin(&hr, filter_, PinScript{});
    second_ = new TestStreamPin(&hr, filter_, PinScript{});
  }
  void TearDown() override { filter_->Release(); }

  WideString IdOf(TestStreamPin* pin) {
    LPWSTR id = nullptr;
    EXPECT_EQ(pin->QueryId(&id), S_OK);
    // The identifier is allocated for the caller, so it is copied before being freed.
    // CoTaskMemFree accepts null, which covers a failed query.
    WideString text = id != nullptr ? id : WSTR("");
    CoTaskMemFree(id);
    return text;
  }

  TestSourceFilter* filter_ = nullptr;
  TestStreamPin* first_ = nullptr;
  TestStreamPin* second_ = nullptr;
};

TEST_F(PinIdentifierTest, QueryIdGivesThePositionAndFindPinTurnsItBack) {
  EXPECT_EQ(IdOf(first_), WSTR("1"));
  EXPECT_EQ(IdOf(second_), WSTR("2"));
  EXPECT_EQ(first_->QueryId(nullptr), E_POINTER);
  // Identifiers count from 1 but indexes from 0, so the pin with identifier 2 has index 1. A pin
  // that is not in the array gives -1.
  EXPECT_EQ(filter_->PinIndexOf(second_->PinInterface()), 1);
  EXPECT_EQ(filter_->PinIndexOf(nullptr), -1);
}

struct FindCase {
  const WCHAR* id;
  int pin;  // 1 or 2, or 0 for none
};

class FindPinTest : public PinIdentifierTest, public ::testing::WithParamInterface<FindCase> {};

TEST_P(FindPinTest, FindsThePinOfTheIdentifierWithAReference) {
  // The invalid pointer shows that a failed search stores null in the output.
  IPin* found = reinterpret_cast<IPin*>(1);
  const FindCase& c = GetParam();
  HRESULT hr = filter_->FindPin(reinterpret_cast<LPCWSTR>(c.id), &found);
  if (c.pin == 0) {
    EXPECT_EQ(hr, VFW_E_NOT_FOUND);
    EXPECT_EQ(found, nullptr);
    return;
  }
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(found, (c.pin == 1 ? first_ : second_)->PinInterface());
  // The reference on the found pin is counted on the filter, next to the test's own.
  EXPECT_EQ(RefCount(filter_->BaseFilter()), 2u);
  found->Release();
}

// The identifier is read as a number, so a leading blank before the 2 does no harm. With two pins
// only 1 and 2 are in range: 0, 3 and -1 find nothing, and neither does text that is not a number.
INSTANTIATE_TEST_SUITE_P(Ids, FindPinTest,
                         ::testing::Values(FindCase{WSTR("1"), 1}, FindCase{WSTR("2"), 2},
                                           FindCase{WSTR(" 2"), 2}, FindCase{WSTR("0"), 0},
                                           FindCase{WSTR("3"), 0}, FindCase{WSTR("-1"), 0},
                                           FindCase{WSTR("one"), 0}, FindCase{WSTR(""), 0}));

TEST_F(PinIdentifierTest, FindPinRefusesNullPointers) {
  IPin* found = reinterpret_cast<IPin*>(1);
  // The output is cleared even when the identifier is null, so the caller never keeps a stale
  // pointer.
  EXPECT_EQ(filter_->FindPin(nullptr, &found), E_POINTER);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(filter_->FindPin(WSTR("1"), nullptr), E_POINTER);
}

TEST_F(PinIdentifierTest, RemovingAPinMovesTheLaterOnesDown) {
  // Removing a null pin answers S_FALSE, a success code, and leaves the array as it was.
  EXPECT_EQ(filter_->RemoveStreamPin(nullptr), S_FALSE);
  EXPECT_EQ(filter_->PinCount(), 2);
  delete first_;  // leaves the array by itself
  EXPECT_EQ(filter_->PinCount(), 1);
  EXPECT_EQ(filter_->PinAt(0), static_cast<PinBase*>(second_));
  EXPECT_EQ(filter_->PinAt(1), nullptr);
  EXPECT_EQ(filter_->PinAt(-1), nullptr);
  // An identifier is a position, not a fixed name. The second pin had identifier 2 until the first
  // one was deleted, so a saved identifier can later mean another pin.
  EXPECT_EQ(IdOf(second_), WSTR("1"));
}

TEST(PinArrayTest, AThousandthPinIsRefused) {
  TestSourceFilter* filter = TestSourceFilter::Create();
  HRESULT hr = S_OK;
  // The loop ends at the first refusal, so the check after it would catch a limit that takes
  // effect too early.
  for (LONG i = 0; i < SourceFilterBase::kMaxPins && hr == S_OK; ++i)
    new TestStreamPin(&hr, filter, PinScript{});
  ASSERT_EQ(hr, S_OK);
  ASSERT_EQ(filter->PinCount(), SourceFilterBase::kMaxPins);
  auto* extra = new TestStreamPin(&hr, filter, PinScript{});
  // The refusal is reported only through the result. The constructor still yields a live pin that
  // has no position and therefore no identifier.
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_EQ(filter->PinCount(), SourceFilterBase::kMaxPins);
  LPWSTR id = nullptr;
  EXPECT_EQ(extra->QueryId(&id), VFW_E_NOT_FOUND);
  delete extra;  // not in the array: its creator deletes it
  LPWSTR last = nullptr;
  // Index 998 is the last place in the full array, and its identifier is one higher, 999. The cast
  // is needed because PinAt returns the base type.
  ASSERT_EQ(static_cast<TestStreamPin*>(filter->PinAt(998))->QueryId(&last), S_OK);
  EXPECT_EQ(WideString(last), WSTR("999"));
  CoTaskMemFree(last);
  // Releasing the filter also destroys all the pins still in its array.
  filter->Release();
}

}  // namespace
