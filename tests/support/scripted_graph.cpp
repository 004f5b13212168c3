/*
 * Plays the filter graph's event sink and the reference clock. Events posted to the graph are
 * stored under a lock, then logged and answered with a preset result; the clock reports whatever
 * time or failure the test has set.
 */
#include "support/scripted_graph.h"

#include <string>

namespace test_support {

ScriptedGraph::ScriptedGraph(Lifetime lifetime, CallLog* log, bool has_event_sink)
    : CountedDouble(lifetime), log_(log), has_event_sink_(has_event_sink) {}

HRESULT STDMETHODCALLTYPE ScriptedGraph::QueryInterface(REFIID riid, void** ppv) {
  // Without a sink this falls through to AnswerQuery, which lists only IID_IFilterGraph.
  if (ppv != nullptr && IsEqualIID(riid, IID_IMediaEventSink) && has_event_sink_)
    return AnswerWith(static_cast<IMediaEventSink*>(this), ppv);
  return AnswerQuery(static_cast<IFilterGraph*>(this), riid, ppv, {IID_IFilterGraph});
}

HRESULT STDMETHODCALLTYPE ScriptedGraph::Notify(LONG code, LONG_PTR param1, LONG_PTR param2) {
  {
    // Held only for the append, so the log is written with lock_ free.
    platform::AutoLock hold(&lock_);
    events_.push_back({code, param1, param2});
  }
  if (log_ != nullptr) log_->Add("Notify(" + std::to_string(code) + ")");
  return notify_result;
}

std::vector<PostedEvent> ScriptedGraph::Events() {
  platform::AutoLock hold(&lock_);
  // Returns a copy, so events posted later cannot disturb the caller's list.
  return events_;
}

HRESULT STDMETHODCALLTYPE ScriptedClock::QueryInterface(REFIID riid, void** ppv) {
  return AnswerQuery(static_cast<IReferenceClock*>(this), riid, ppv, {IID_IReferenceClock});
}

HRESULT STDMETHODCALLTYPE ScriptedClock::GetTime(REFERENCE_TIME* time) {
  if (FAILED(get_time_result)) return get_time_result;
  *time = now;
  return S_OK;
}

}  // namespace test_support
