// FilterBase: IBaseFilter (answering also for IMediaFilter and IPersist) and
// IAMovieSetup for any filter of the framework. It owns the filter's state machine
// (stopped, paused, running) and carries each state change to the connected pins, and
// holds the reference clock, the stream start time, graph membership with the graph's
// event sink, and the filter's name. It knows its pins only through PinCount and PinAt.
//
// Locking: every state change, the clock and graph membership are guarded by the
// filter's state lock, a re-entrant critical section owned by the derived filter
// (SourceFilterBase) and reached through the lock pointer. Stop, Pause and Run hold it
// across every pin's Deactivate, Activate and StartRunning.
#pragma once

#include <atomic>

#include "framework/com_object.h"
#include "framework/filter_setup.h"
#include "platform/platform.h"

class PinBase;

class FilterBase : public ComObject, public IBaseFilter, public IAMovieSetup {
 public:
  // outer: the aggregating unknown or null; lock: the state lock (not owned; it may be
  // constructed after this base, it is only used once the derived filter is built).
  FilterBase(IUnknown* outer, platform::CriticalSection* lock, REFCLSID clsid);
  ~FilterBase() override;

  // IBaseFilter, IMediaFilter and IPersist give the IBaseFilter sub-object, then
  // IAMovieSetup; everything else goes to ComObject. No lock.
  HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID riid, void** ppv) override;

  // The stream time: the clock's time minus the start time; VFW_E_NO_CLOCK without one.
  virtual HRESULT CurrentStreamTime(REFERENCE_TIME* time);
  // Changes when the pin set changes; the pin enumerator compares it. 1 here.
  virtual LONG PinVersion();
  // The number of pins and the pin at an index (null outside 0 .. PinCount() - 1),
  // no reference taken.
  virtual LONG PinCount() = 0;
  virtual PinBase* PinAt(LONG index) = 0;
  // The registration record for IAMovieSetup, or null (then Register and Unregister
  // answer S_FALSE and do nothing).
  virtual const FilterSetup* SetupRecord();

  IMPLEMENT_FORWARDING_IUNKNOWN

  // IPersist
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;
  // IMediaFilter
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
  HRESULT STDMETHODCALLTYPE GetState(DWORD timeout_ms, FILTER_STATE* state) override;
  HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
  HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override;
  // IBaseFilter (FindPin is the derived filter's)
  HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** enumerator) override;
  HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* vendor_info) override;
  // IAMovieSetup
  HRESULT STDMETHODCALLTYPE Register() override;
  HRESULT STDMETHODCALLTYPE Unregister() override;

  // Passes an event to the graph's event sink (E_NOTIMPL outside a graph). For
  // EC_COMPLETE the second parameter becomes this filter's IBaseFilter. No lock: the
  // worker thread calls it.
  HRESULT PostEvent(LONG code, LONG_PTR param1, LONG_PTR param2);

  // The filter's IBaseFilter sub-object; references taken through it land on the owner.
  IBaseFilter* BaseFilter() { return this; }
  // The state, read without the lock (a caller that needs it stable holds StateLock()).
  FILTER_STATE CurrentState() const { return state_.load(); }
  bool IsStopped() const { return state_.load() == State_Stopped; }
  platform::CriticalSection* StateLock() const { return lock_; }

 protected:
  // Register and Unregister share everything but the flag handed to the mapper.
  HRESULT UpdateRegistration(BOOL register_filter);

  std::atomic<FILTER_STATE> state_;        // State_Stopped, State_Paused or State_Running; read unlocked
  IReferenceClock* clock_;                 // the reference clock, one reference held, or null
  REFERENCE_TIME start_time_;              // the time given to the last Run
  const CLSID clsid_;                      // reported by GetClassID
  platform::CriticalSection* const lock_;  // the state lock, owned by the derived filter
  WCHAR* name_;                            // the name given by JoinFilterGraph, owned, or null
  IFilterGraph* graph_;                    // the graph the filter belongs to, no reference
  IMediaEventSink* event_sink_;            // the graph's event sink, no reference, or null
  LONG pin_version_;                       // read by the pin enumerator; stays 1 here
};
