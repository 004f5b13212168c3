// Scripted doubles of the graph around a filter: a filter graph with an optional
// event sink that records every event, and a reference clock with a settable time.
#pragma once

#include <atomic>
#include <vector>

#include "platform/platform.h"
#include "support/scripted_pins.h"

namespace test_support {

// One event as the sink received it.
struct PostedEvent {
  LONG code;
  LONG_PTR param1;
  LONG_PTR param2;
};

class ScriptedGraph final : public IFilterGraph, public IMediaEventSink, public CountedDouble {
 public:
  // log: where each event is also recorded as "Notify(code)" (may be null).
  explicit ScriptedGraph(CallLog* log, bool has_event_sink = true);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return AddRefDouble(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseDouble(); }
  // IFilterGraph: nothing the framework calls.
  HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reconnect(IPin*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Disconnect(IPin*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() override { return E_NOTIMPL; }
  // IMediaEventSink
  HRESULT STDMETHODCALLTYPE Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override;

  HRESULT notify_result = S_OK;  // what Notify answers
  std::vector<PostedEvent> Events();

 private:
  ~ScriptedGraph() override = default;

  CallLog* const log_;              // may be null
  const bool has_event_sink_;       // answers IID_IMediaEventSink
  platform::CriticalSection lock_;  // guards events_
  std::vector<PostedEvent> events_;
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
