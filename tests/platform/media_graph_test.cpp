// The filter graph manager with fake filters: membership, connections, state
// changes in order, the clock, and events for the host.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "media_graph_fixture.h"
#include "platform/com.h"
#include "platform/dshow.h"

namespace {

using media_fakes::FakeFilter;
using Log = std::vector<std::string>;

// Drives the filter graph manager through its COM interfaces and compares what it does with the
// calls that fake filters write to a shared log. A test makes filters with Make or Add, connects
// their pins through graph_, changes state through control_, posts events into sink_ and reads
// them back from events_. Taking the log between steps empties it, so each comparison covers only
// the calls since the last one. The fixture keeps one reference to each filter, and after the
// graph is released that must be the last one.
class FilterGraphTest : public media_fakes::GraphFixture {
 protected:
  // Source -> Middle -> Sink, added source first, connected, log cleared.
  void BuildChain() {
    source_ = Add("Source", 0, 1);
    middle_ = Add("Middle", 1, 1);
    sink_filter_ = Add("Sink", 1, 0);
    ASSERT_EQ(S_OK, graph_->ConnectDirect(source_->pin(0), middle_->pin(0), nullptr));
    // A fake filter numbers its inputs before its outputs. Middle has one of each, so pin(0) above
    // is its input and pin(1) here is its output.
    ASSERT_EQ(S_OK, graph_->ConnectDirect(middle_->pin(1), sink_filter_->pin(0), nullptr));
    // Joining the graph wrote a line for each filter; they are dropped so that a test sees only
    // the calls it causes itself.
    log_.Take();
  }
  // The event handle is a file descriptor here. Polling it with a zero timeout tells its state at
  // this moment, without waiting and without taking an event from the queue.
  bool HandleReadable() {
    OAEVENT handle = 0;
    EXPECT_EQ(S_OK, events_->GetEventHandle(&handle));
    pollfd fd{static_cast<int>(handle), POLLIN, 0};
    return poll(&fd, 1, 0) == 1 && (fd.revents & POLLIN) != 0;
  }
  // The next event, or code 0 when none is queued.
  LONG NextEvent(LONG_PTR* param1 = nullptr, LONG_PTR* param2 = nullptr) {
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    if (events_->GetEvent(&code, &p1, &p2, 0) != S_OK) return 0;
    if (param1 != nullptr) *param1 = p1;
    if (param2 != nullptr) *param2 = p2;
    // Parameters of a fetched event have to be given back through this call. The tests post only
    // plain numbers and filter addresses, so the copies handed to the caller stay usable
    // afterwards.
    events_->FreeEventParams(code, p1, p2);
    return code;
  }

  // Borrowed pointers, null until a test or BuildChain sets them; the fixture's list holds the
  // references.
  FakeFilter* source_ = nullptr;
  FakeFilter* middle_ = nullptr;
  FakeFilter* sink_filter_ = nullptr;
};

TEST_F(FilterGraphTest, InterfacesShareOneIdentity) {
  IUnknown* from_graph = nullptr;
  IUnknown* from_events = nullptr;
  ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&from_graph)));
  ASSERT_EQ(S_OK, events_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&from_events)));
  // COM identity rule: asking any interface of one object for IUnknown gives the same pointer, so
  // equal pointers prove that graph and events are one object.
  EXPECT_EQ(from_graph, from_events);
  from_graph->Release();
  from_events->Release();
  for (const IID* iid : {&IID_IFilterGraph, &IID_IMediaEvent, &IID_IDispatch}) {
    IUnknown* object = nullptr;
    EXPECT_EQ(S_OK, sink_->QueryInterface(*iid, reinterpret_cast<void**>(&object)));
    if (object != nullptr) object->Release();
  }
  void* none = nullptr;
  EXPECT_EQ(E_NOINTERFACE, graph_->QueryInterface(IID_IPin, &none));
}

TEST_F(FilterGraphTest, AddFilterGivesUniqueNamesAndJoinsTheFilter) {
  // The rows share one graph and depend on their order, because each name given stays taken. Row
  // four asks for "Sink 0001", which row two already received, so the number is added to the whole
  // asked name and gives "Sink 0001 0001". A null name starts from "Filter" and answers S_OK even
  // when a number had to be added, since the caller asked for no particular name.
  struct {
    const char16_t* asked;
    HRESULT result;
    const char16_t* given;
  } cases[] = {
      {u"Sink", S_OK, u"Sink"},
      {u"Sink", VFW_S_DUPLICATE_NAME, u"Sink 0001"},
      {u"Sink", VFW_S_DUPLICATE_NAME, u"Sink 0002"},
      {u"Sink 0001", VFW_S_DUPLICATE_NAME, u"Sink 0001 0001"},
      {nullptr, S_OK, u"Filter"},
      {nullptr, S_OK, u"Filter 0001"},
  };
  for (const auto& c : cases) {
    FakeFilter* filter = Make("F", 1, 0);
    ASSERT_EQ(c.result, graph_->AddFilter(filter, c.asked));
    EXPECT_EQ(c.given, filter->graph_name);
    EXPECT_NE(nullptr, filter->graph);
    IBaseFilter* found = nullptr;
    ASSERT_EQ(S_OK, graph_->FindFilterByName(c.given, &found));
    EXPECT_EQ(filter->base(), found);
    found->Release();
  }
  // A non-null start value, never dereferenced, lets the check below show that a failed lookup
  // clears the pointer.
  IBaseFilter* found = reinterpret_cast<IBaseFilter*>(this);
  EXPECT_EQ(VFW_E_NOT_FOUND, graph_->FindFilterByName(u"Nobody", &found));
  EXPECT_EQ(nullptr, found);
  // This filter joined in the first row, so adding it again is refused even under a free name.
  EXPECT_EQ(E_INVALIDARG, graph_->AddFilter(filters_[0], u"Again"));
  EXPECT_EQ(E_POINTER, graph_->AddFilter(nullptr, u"None"));
}

TEST_F(FilterGraphTest, NamesAreCutToWhatFilterInfoHolds) {
  std::u16string long_name(200, u'x');
  FakeFilter* first = Make("A", 1, 0);
  FakeFilter* second = Make("B", 1, 0);
  ASSERT_EQ(S_OK, graph_->AddFilter(first, long_name.c_str()));
  // FILTER_INFO has room for 128 characters including the terminator, so 127 of the 200 remain.
  EXPECT_EQ(127u, first->graph_name.size());
  ASSERT_EQ(VFW_S_DUPLICATE_NAME, graph_->AddFilter(second, long_name.c_str()));
  EXPECT_EQ(127u, second->graph_name.size());
  // The number must fit inside the same limit: " 0001" takes 5 characters, so the name is cut to
  // 127 - 5 = 122 and the suffix starts at index 122.
  EXPECT_EQ(u" 0001", second->graph_name.substr(122));
}

TEST_F(FilterGraphTest, FilterThatRefusesToJoinIsNotAdded) {
  FakeFilter* filter = Make("Refuser", 1, 0);
  filter->join_result = E_FAIL;
  EXPECT_EQ(E_FAIL, graph_->AddFilter(filter, u"Refuser"));
  // Only the fixture's reference is left, so a refused filter must not leave a reference behind in
  // the graph.
  EXPECT_EQ(1, filter->References());
  IBaseFilter* found = nullptr;
  EXPECT_EQ(VFW_E_NOT_FOUND, graph_->FindFilterByName(u"Refuser", &found));
}

TEST_F(FilterGraphTest, EnumFiltersListsEveryFilterWithAReference) {
  FakeFilter* a = Add("A", 1, 0);
  FakeFilter* b = Add("B", 0, 1);
  IEnumFilters* enumerator = nullptr;
  ASSERT_EQ(S_OK, graph_->EnumFilters(&enumerator));
  // Read while the enumerator exists, because it may hold references of its own. The rise after
  // Next is then the caller's reference alone.
  const LONG held = a->References();
  IBaseFilter* got[3] = {};
  ULONG fetched = 0;
  // Three are asked for and two exist, so the answer is S_FALSE and fetched tells how many entries
  // carry a reference to release.
  ASSERT_EQ(S_FALSE, enumerator->Next(3, got, &fetched));
  ASSERT_EQ(2u, fetched);
  EXPECT_EQ(a->base(), got[0]);
  EXPECT_EQ(b->base(), got[1]);
  EXPECT_EQ(held + 1, a->References());  // one for the caller
  got[0]->Release();
  got[1]->Release();
  ASSERT_EQ(S_OK, enumerator->Reset());
  EXPECT_EQ(S_OK, enumerator->Skip(1));
  IEnumFilters* clone = nullptr;
  // A clone starts at the position of its original, here at B after Reset and Skip(1). Reading B
  // from the clone does not move the original, whose Skip(2) then finds only one filter left and
  // answers S_FALSE.
  ASSERT_EQ(S_OK, enumerator->Clone(&clone));
  ASSERT_EQ(S_OK, clone->Next(1, got, nullptr));
  EXPECT_EQ(b->base(), got[0]);
  got[0]->Release();
  EXPECT_EQ(S_FALSE, enumerator->Skip(2));
  // The count may be left out only when one filter is asked for; with more, the caller could not
  // tell how many entries were filled.
  EXPECT_EQ(E_INVALIDARG, enumerator->Next(2, got, nullptr));
  clone->Release();
  enumerator->Release();
}

TEST_F(FilterGraphTest, ConnectionsGoThroughThePins) {
  FakeFilter* source = Add("Source", 0, 1);
  FakeFilter* sink = Add("Sink", 1, 0);
  FakeFilter* stranger = Make("Stranger", 1, 0);
  AM_MEDIA_TYPE type{};
  type.majortype = MEDIATYPE_Stream;
  // Stranger was made but never added, and the graph connects only pins whose filters it holds.
  EXPECT_EQ(VFW_E_NOT_IN_GRAPH, graph_->ConnectDirect(source->pin(0), stranger->pin(0), &type));
  EXPECT_EQ(E_POINTER, graph_->ConnectDirect(source->pin(0), nullptr, &type));
  ASSERT_EQ(S_OK, graph_->ConnectDirect(source->pin(0), sink->pin(0), &type));
  // This compares addresses: the caller's own type pointer has to reach the connecting pin.
  EXPECT_EQ(&type, source->pin(0)->last_connect_type);
  EXPECT_TRUE(sink->pin(0)->connected());
  // A fake pin's Disconnect clears only its own end, so the connection is gone only after both
  // pins have been disconnected.
  EXPECT_EQ(S_OK, graph_->Disconnect(sink->pin(0)));
  EXPECT_EQ(S_OK, graph_->Disconnect(source->pin(0)));
  EXPECT_FALSE(source->pin(0)->connected());
  ASSERT_EQ(S_OK, graph_->Connect(source->pin(0), sink->pin(0)));
  // Connect takes no media type, so the pin must now have seen null in place of the earlier
  // address.
  EXPECT_EQ(nullptr, source->pin(0)->last_connect_type);
}

TEST_F(FilterGraphTest, RemoveFilterCutsItLooseAndReleasesIt) {
  BuildChain();
  EXPECT_EQ(VFW_E_NOT_FOUND, graph_->RemoveFilter(Make("Stranger", 1, 0)));
  ASSERT_EQ(S_OK, control_->Run());
  EXPECT_EQ(VFW_E_NOT_STOPPED, graph_->RemoveFilter(middle_));
  ASSERT_EQ(S_OK, control_->Stop());
  log_.Take();
  ASSERT_EQ(S_OK, graph_->RemoveFilter(middle_));
  EXPECT_FALSE(middle_->pin(0)->connected());
  EXPECT_FALSE(middle_->pin(1)->connected());
  // The neighbours have to let go as well. Each connected pin holds a reference on its peer, which
  // counts for the peer's filter, so a link left in Source or Sink would keep Middle above the one
  // reference expected below.
  EXPECT_FALSE(source_->pin(0)->connected());
  EXPECT_FALSE(sink_filter_->pin(0)->connected());
  EXPECT_EQ(Log{"Leave Middle"}, log_.Take());
  EXPECT_EQ(nullptr, middle_->graph);
  EXPECT_EQ(1, middle_->References());
  IBaseFilter* found = nullptr;
  EXPECT_EQ(VFW_E_NOT_FOUND, graph_->FindFilterByName(u"Middle", &found));
}

TEST_F(FilterGraphTest, StateChangesReachRenderersFirst) {
  BuildChain();
  ASSERT_EQ(S_OK, control_->Pause());
  // State calls run against the order of adding, so a renderer is ready before the filters that
  // feed it begin to send. The clock is handed out before any state call, in the order of adding.
  EXPECT_EQ((Log{"SetSyncSource Source", "SetSyncSource Middle", "SetSyncSource Sink", "Pause Sink",
                 "Pause Middle", "Pause Source"}),
            log_.Take());
  ASSERT_NE(nullptr, source_->clock);
  EXPECT_EQ(source_->clock, sink_filter_->clock);
  ASSERT_EQ(S_OK, control_->Run());
  EXPECT_EQ((Log{"Run Sink", "Run Middle", "Run Source"}), log_.Take());
  ASSERT_EQ(S_OK, control_->Stop());
  EXPECT_EQ((Log{"Stop Sink", "Stop Middle", "Stop Source"}), log_.Take());
  // Repeating a state changes nothing; the clock is set only once.
  ASSERT_EQ(S_OK, control_->Stop());
  ASSERT_EQ(S_OK, control_->Pause());
  ASSERT_EQ(S_OK, control_->Pause());
  EXPECT_EQ((Log{"Pause Sink", "Pause Middle", "Pause Source"}), log_.Take());
}

TEST_F(FilterGraphTest, RunFromStoppedPausesFirstAndStartsEveryoneAtOneTime) {
  BuildChain();
  IReferenceClock* clock = nullptr;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER, IID_IReferenceClock,
                                   reinterpret_cast<void**>(&clock)));
  REFERENCE_TIME before = 0, after = 0;
  clock->GetTime(&before);
  ASSERT_EQ(S_OK, control_->Run());
  clock->GetTime(&after);
  clock->Release();
  Log log = log_.Take();
  // Three lines each for SetSyncSource, Pause and Run. The comparison below skips the first three
  // and checks the other six.
  ASSERT_EQ(9u, log.size());
  EXPECT_EQ((Log{"Pause Sink", "Pause Middle", "Pause Source", "Run Sink", "Run Middle", "Run Source"}),
            Log(log.begin() + 3, log.end()));
  EXPECT_EQ(source_->run_start, sink_filter_->run_start);
  EXPECT_EQ(source_->run_start, middle_->run_start);
  // The system clock of one machine: the start lies just ahead of the call.
  EXPECT_GE(source_->run_start, before + 100000);
  EXPECT_LE(source_->run_start, after + 100000);
  OAFilterState state = -1;
  EXPECT_EQ(S_OK, control_->GetState(0, &state));
  EXPECT_EQ(State_Running, state);
}

TEST_F(FilterGraphTest, RunAfterPauseKeepsStreamTimeStill) {
  BuildChain();
  ASSERT_EQ(S_OK, control_->Run());
  REFERENCE_TIME first = source_->run_start;
  ASSERT_EQ(S_OK, control_->Pause());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(S_OK, control_->Run());
  // Stream time is the clock minus the start time, so it stands still over a pause only if the
  // start moves on by the length of the pause. The sleep lasts at least 20 ms, which is 200000
  // units.
  EXPECT_GE(source_->run_start, first + 200000);  // moved on by at least the pause
}

TEST_F(FilterGraphTest, FailedTransitionStopsEveryFilter) {
  // Member pointers let one loop serve both transitions: field selects the scripted answer of the
  // fake, call the method that has to fail.
  struct {
    const char* name;
    HRESULT FakeFilter::*field;
    HRESULT (IMediaControl::*call)();
  } cases[] = {{"pause", &FakeFilter::pause_result, &IMediaControl::Pause},
               {"run", &FakeFilter::run_result, &IMediaControl::Run}};
  BuildChain();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Calls go from Sink to Source, so Sink has already changed state when Middle fails. In the
    // run row all three have been paused before that. The graph has to take them back to stopped.
    middle_->*c.field = E_OUTOFMEMORY;
    EXPECT_EQ(E_OUTOFMEMORY, (control_->*c.call)());
    middle_->*c.field = S_OK;
    OAFilterState state = -1;
    EXPECT_EQ(S_OK, control_->GetState(0, &state));
    EXPECT_EQ(State_Stopped, state);
    for (FakeFilter* filter : {source_, middle_, sink_filter_}) EXPECT_EQ(State_Stopped, filter->state);
    EXPECT_EQ(S_OK, control_->Run());  // a later attempt starts from scratch
    EXPECT_EQ(S_OK, control_->Stop());
  }
}

TEST_F(FilterGraphTest, TransitionsInProgressAreReported) {
  BuildChain();
  // S_FALSE is a success code for a transition still under way, so the graph passes it on and does
  // not stop the filters as it does after a failure.
  sink_filter_->pause_result = S_FALSE;
  sink_filter_->get_state_result = VFW_S_STATE_INTERMEDIATE;
  EXPECT_EQ(S_FALSE, control_->Pause());
  OAFilterState state = -1;
  // The state already names the target, Paused; only the return code tells that Sink has not
  // arrived there.
  EXPECT_EQ(VFW_S_STATE_INTERMEDIATE, control_->GetState(10, &state));
  EXPECT_EQ(State_Paused, state);
  sink_filter_->get_state_result = S_OK;
  EXPECT_EQ(S_OK, control_->GetState(10, &state));
  EXPECT_EQ(E_POINTER, control_->GetState(0, nullptr));
}

TEST_F(FilterGraphTest, EventsAreQueuedForTheHostAndTheHandleTellsSo) {
  LONG code = -1;
  LONG_PTR p1 = -1, p2 = -1;
  // An empty queue gives E_ABORT, at once for timeout 0 and after the wait for 30 ms. The code is
  // set to 0 and does not keep its start value of -1.
  EXPECT_EQ(E_ABORT, events_->GetEvent(&code, &p1, &p2, 0));
  EXPECT_EQ(0, code);
  EXPECT_EQ(E_ABORT, events_->GetEvent(&code, &p1, &p2, 30));
  EXPECT_FALSE(HandleReadable());
  ASSERT_EQ(S_OK, sink_->Notify(EC_ERRORABORT, E_FAIL, 0));
  ASSERT_EQ(S_OK, sink_->Notify(EC_REPAINT, 7, 8));
  // The handle stays readable as long as something is queued: two events are posted, it is still
  // readable after the first is taken, and no longer after the second.
  EXPECT_TRUE(HandleReadable());
  EXPECT_EQ(EC_ERRORABORT, NextEvent(&p1, &p2));
  EXPECT_EQ(E_FAIL, p1);
  EXPECT_TRUE(HandleReadable());
  EXPECT_EQ(EC_REPAINT, NextEvent(&p1, &p2));
  EXPECT_EQ(7, p1);
  EXPECT_EQ(8, p2);
  EXPECT_FALSE(HandleReadable());
  EXPECT_EQ(E_POINTER, events_->GetEvent(nullptr, &p1, &p2, 0));
}

TEST_F(FilterGraphTest, NoNotifyFlagKeepsTheQueueEmpty) {
  ASSERT_EQ(S_OK, sink_->Notify(EC_REPAINT, 0, 0));
  // Setting the flag also discards what is already queued, so the event posted just before must
  // not leave the handle readable.
  ASSERT_EQ(S_OK, events_->SetNotifyFlags(AM_MEDIAEVENT_NONOTIFY));
  LONG flags = 0;
  ASSERT_EQ(S_OK, events_->GetNotifyFlags(&flags));
  EXPECT_EQ(AM_MEDIAEVENT_NONOTIFY, flags);
  EXPECT_FALSE(HandleReadable());
  sink_->Notify(EC_REPAINT, 0, 0);
  EXPECT_EQ(0, NextEvent());
  ASSERT_EQ(S_OK, events_->SetNotifyFlags(0));
  sink_->Notify(EC_REPAINT, 0, 0);
  EXPECT_EQ(EC_REPAINT, NextEvent());
  EXPECT_EQ(E_INVALIDARG, events_->SetNotifyFlags(0x100));
}

TEST_F(FilterGraphTest, CompleteComesOnceEveryRendererHasReported) {
  // Two outputs feed two renderers, so the graph has to wait for two different reports.
  source_ = Add("Source", 0, 2);
  FakeFilter* left = Add("Left", 1, 0);
  FakeFilter* right = Add("Right", 1, 0);
  ASSERT_EQ(S_OK, graph_->ConnectDirect(source_->pin(0), left->pin(0), nullptr));
  ASSERT_EQ(S_OK, graph_->ConnectDirect(source_->pin(1), right->pin(0), nullptr));
  ASSERT_EQ(S_OK, control_->Run());
  sink_->Notify(EC_COMPLETE, S_OK, left->self());
  sink_->Notify(EC_COMPLETE, S_OK, left->self());  // the same renderer twice counts once
  EXPECT_EQ(0, NextEvent());
  LONG code = -1;
  EXPECT_EQ(E_ABORT, events_->WaitForCompletion(0, &code));
  EXPECT_EQ(0, code);
  sink_->Notify(EC_COMPLETE, S_OK, right->self());
  LONG_PTR p1 = -1, p2 = -1;
  EXPECT_EQ(EC_COMPLETE, NextEvent(&p1, &p2));
  EXPECT_EQ(S_OK, p1);
  // The host gets one event for the whole graph, so the second parameter is 0 and not the filter
  // that reported last.
  EXPECT_EQ(0, p2);
  EXPECT_EQ(0, NextEvent());
  // Completion is remembered apart from the queue: NextEvent has already taken the event, yet the
  // wait still succeeds.
  EXPECT_EQ(S_OK, events_->WaitForCompletion(0, &code));
  EXPECT_EQ(EC_COMPLETE, code);
  // A new stream counts afresh.
  ASSERT_EQ(S_OK, control_->Stop());
  ASSERT_EQ(S_OK, control_->Run());
  sink_->Notify(EC_COMPLETE, S_OK, right->self());
  // Left reported only in the earlier run. If that report still counted, Right's would complete
  // the new stream here.
  EXPECT_EQ(0, NextEvent());
}

// One kind of filter with the expected verdict. The pin counts and flags shape the fake, and
// renderer tells whether the graph must wait for its report.
struct RendererCase {
  const char* name;
  int inputs, outputs;
  int misc_flags;  // -1: no IAMFilterMiscFlags
  bool renderer;
};

// Joins the graph fixture to the table, so each row runs as a test of its own with a new graph.
class RendererCountTest : public FilterGraphTest, public ::testing::WithParamInterface<RendererCase> {};

// A graph of one ordinary renderer plus the filter of the case: one report completes
// the stream exactly when the case's filter is no renderer.
TEST_P(RendererCountTest, DecidesWhoMustReport) {
  const RendererCase& c = GetParam();
  FakeFilter* plain = Add("Plain", 1, 0);
  FakeFilter* candidate = Make("Candidate", c.inputs, c.outputs);
  // Set before the filter is added, so the answer is in place whenever the graph asks for it. No
  // pins are connected in this test, so the verdict rests on pin directions and flags alone.
  candidate->misc_flags = c.misc_flags;
  ASSERT_EQ(S_OK, graph_->AddFilter(candidate, u"Candidate"));
  ASSERT_EQ(S_OK, control_->Run());
  sink_->Notify(EC_COMPLETE, S_OK, plain->self());
  EXPECT_EQ(c.renderer ? 0 : EC_COMPLETE, NextEvent());
  if (c.renderer) {
    sink_->Notify(EC_COMPLETE, S_OK, candidate->self());
    EXPECT_EQ(EC_COMPLETE, NextEvent());
  }
}

// Without flags, a filter with inputs and no outputs is a renderer. Flags win over pins in both
// directions: the renderer flag counts a filter that also has an output, and the source flag
// leaves out one that has only an input.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RendererCountTest,
    ::testing::Values(RendererCase{"InputsOnly", 2, 0, -1, true}, RendererCase{"SourceOnly", 0, 1, -1, false},
                      RendererCase{"Transform", 1, 1, -1, false}, RendererCase{"NoPins", 0, 0, -1, false},
                      RendererCase{"FlaggedRendererWithOutput", 1, 1, AM_FILTER_MISC_FLAGS_IS_RENDERER, true},
                      RendererCase{"FlaggedSourceWithInputOnly", 1, 0, AM_FILTER_MISC_FLAGS_IS_SOURCE,
                                   false}),
    [](const ::testing::TestParamInfo<RendererCase>& info) { return std::string(info.param.name); });

TEST_F(FilterGraphTest, CompletionWhilePausedWaitsForRun) {
  BuildChain();
  ASSERT_EQ(S_OK, control_->Pause());
  // Sink is the only renderer, so its report completes the stream, but the event is held back
  // until the graph runs.
  sink_->Notify(EC_COMPLETE, S_OK, sink_filter_->self());
  EXPECT_EQ(0, NextEvent());
  ASSERT_EQ(S_OK, control_->Run());
  EXPECT_EQ(EC_COMPLETE, NextEvent());
}

TEST_F(FilterGraphTest, ReportsWithoutARendererOrAfterStopAreHandledSensibly) {
  BuildChain();
  sink_->Notify(EC_COMPLETE, S_OK, sink_filter_->self());  // stopped: dropped
  ASSERT_EQ(S_OK, control_->Run());
  EXPECT_EQ(0, NextEvent());
  sink_->Notify(EC_COMPLETE, E_FAIL, 0);  // names no renderer: counts as the one
  LONG_PTR status = 0;
  EXPECT_EQ(EC_COMPLETE, NextEvent(&status));
  // The reported failure is passed on as the status of the event; status started at 0, which
  // equals S_OK.
  EXPECT_EQ(E_FAIL, status);
}

TEST_F(FilterGraphTest, CancelledDefaultHandlingPassesEachReportOn) {
  source_ = Add("Source", 0, 2);
  FakeFilter* left = Add("Left", 1, 0);
  // Right never reports. With default handling the event would be held back for it; here Left's
  // report arrives alone and still carries Left's own pointer.
  Add("Right", 1, 0);
  EXPECT_EQ(E_INVALIDARG, events_->CancelDefaultHandling(EC_REPAINT));
  ASSERT_EQ(S_OK, events_->CancelDefaultHandling(EC_COMPLETE));
  ASSERT_EQ(S_OK, control_->Run());
  sink_->Notify(EC_COMPLETE, S_OK, left->self());
  LONG_PTR p2 = 0;
  EXPECT_EQ(EC_COMPLETE, NextEvent(nullptr, &p2));
  EXPECT_EQ(left->self(), p2);
  ASSERT_EQ(S_OK, events_->RestoreDefaultHandling(EC_COMPLETE));
}

TEST_F(FilterGraphTest, ErrorAbortEndsTheWaitButNotTheRun) {
  BuildChain();
  LONG code = -1;
  // The graph is stopped, so there is no stream whose end could be awaited.
  EXPECT_EQ(VFW_E_WRONG_STATE, events_->WaitForCompletion(0, &code));
  ASSERT_EQ(S_OK, control_->Run());
  EXPECT_EQ(E_ABORT, events_->WaitForCompletion(20, &code));
  EXPECT_EQ(0, code);
  sink_->Notify(EC_ERRORABORT, E_OUTOFMEMORY, 0);
  // The abort is already posted, so the endless timeout returns at once.
  EXPECT_EQ(S_OK, events_->WaitForCompletion(INFINITE, &code));
  EXPECT_EQ(EC_ERRORABORT, code);
  EXPECT_EQ(EC_ERRORABORT, NextEvent());  // still queued for GetEvent
  OAFilterState state = -1;
  control_->GetState(0, &state);
  // The graph does not stop itself after an abort; that is left to the host.
  EXPECT_EQ(State_Running, state);
  EXPECT_EQ(E_POINTER, events_->WaitForCompletion(0, nullptr));
}

TEST_F(FilterGraphTest, ReleasingTheGraphStopsAndFreesItsFilters) {
  BuildChain();
  ASSERT_EQ(S_OK, control_->Run());
  log_.Take();
  // All four pointers count on one object, so these three go first for the last Release to reach
  // zero. They are then set to null because TearDown releases every pointer that is not.
  for (IUnknown* object : std::vector<IUnknown*>{sink_, events_, control_}) object->Release();
  sink_ = nullptr;
  events_ = nullptr;
  control_ = nullptr;
  EXPECT_EQ(0u, graph_->Release());
  graph_ = nullptr;
  Log log = log_.Take();
  // The stop calls must come first. What the filters log afterwards while leaving the graph is not
  // compared, so only a minimum length is required.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ((Log{"Stop Sink", "Stop Middle", "Stop Source"}), Log(log.begin(), log.begin() + 3));
  for (FakeFilter* filter : {source_, middle_, sink_filter_}) {
    EXPECT_EQ(nullptr, filter->graph);
    EXPECT_EQ(1, filter->References());  // connections are gone too, so nothing holds it
  }
}

TEST_F(FilterGraphTest, WhatAHostDoesNotNeedIsNotImplemented) {
  EXPECT_EQ(E_NOTIMPL, graph_->Render(nullptr));
  EXPECT_EQ(E_NOTIMPL, graph_->RenderFile(u"x", nullptr));
  EXPECT_EQ(E_NOTIMPL, graph_->Reconnect(nullptr));
  EXPECT_EQ(E_NOTIMPL, control_->StopWhenReady());
  // Starts at 5 to show that the call writes 0 even though it answers E_NOTIMPL.
  UINT count = 5;
  EXPECT_EQ(E_NOTIMPL, control_->GetTypeInfoCount(&count));
  EXPECT_EQ(0u, count);
  EXPECT_EQ(E_NOTIMPL, events_->SetNotifyWindow(0, 0, 0));
}

}  // namespace
