// Scripted doubles of the graph around a filter: a filter graph with an optional
// event sink that records every event, and a reference clock with a settable time.
// On the platform's own locks, so that they build for Windows too.
#pragma once

#include <vector>

#include "platform/platform.h"
#include "support/call_log.h"
#include "support/counted_double.h"

namespace test_support {

// One event as the sink received it.
struct PostedEvent {
  LONG code;
  LONG_PTR param1;
  LONG_PTR param2;
};

class ScriptedGraph : public IFilterGraph, public IMediaEventSink, public CountedDouble {
 public:
  // lifetime: a heap graph is born with the test's reference, a test-owned one (on the
  // stack or in a fixture) with none. log: where each event is also recorded as
  // "Notify(code)" (may be null). has_event_sink: whether it answers IID_IMediaEventSink.
  explicit ScriptedGraph(Lifetime lifetime = Lifetime::kHeap, CallLog* log = nullptr,
                         bool has_event_sink = true);
  // Public for a test-owned graph; a heap one goes with its last Release.
  ~ScriptedGraph() override = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return AddRefDouble(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseDouble(); }
  // IFilterGraph: nothing a filter calls.
  HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reconnect(IPin*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Disconnect(IPin*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() override { return E_NOTIMPL; }
  // IMediaEventSink: records the event (a derived graph may look at it first).
  HRESULT STDMETHODCALLTYPE Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override;

  HRESULT notify_result = S_OK;  // what Notify answers
  // Every event posted so far, in order.
  std::vector<PostedEvent> Events();

 private:
  CallLog* const log_;               // may be null
  const bool has_event_sink_;        // answers IID_IMediaEventSink
  platform::CriticalSection lock_;   // guards events_
  std::vector<PostedEvent> events_;  // in the order posted
};

class ScriptedClock final : public IReferenceClock, public CountedDouble {
 public:
  ScriptedClock() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return AddRefDouble(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseDouble(); }
  HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* time) override;
  HRESULT STDMETHODCALLTYPE AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT, DWORD_PTR*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD_PTR) override { return E_NOTIMPL; }

  REFERENCE_TIME now = 0;  // what GetTime reports
  HRESULT get_time_result = S_OK;

 private:
  ~ScriptedClock() override = default;
};

}  // namespace test_support
