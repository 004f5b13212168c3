// The filter graph manager (CLSID_FilterGraph): what a host needs to build a graph
// by hand, run it and hear from it.
//
// IFilterGraph/IGraphBuilder: AddFilter holds a reference on the filter and gives it
// a name unique in the graph (a taken name gets " 0001", " 0002", ... appended and
// the call answers VFW_S_DUPLICATE_NAME; a null name becomes "Filter"; a filter added
// while the graph is paused or running gets the graph's clock and only the state
// changes that come after); RemoveFilter
// (only while stopped) disconnects the filter's pins at both ends, tells the filter it
// left the graph and releases it. ConnectDirect and Connect call the output pin's
// Connect (Connect adds no filters in between); Disconnect calls the pin's Disconnect.
// SetDefaultSyncSource makes the system clock the graph's clock. Rendering, source
// creation and the rest answer E_NOTIMPL.
//
// IMediaControl: state changes reach the filters renderers first and sources last
// (graph_topology.h), for Pause, Run and Stop alike. The first Pause or Run creates
// the system clock (unless there is one) and hands it to every filter. Run from
// Stopped pauses first; it starts the filters at the clock's time plus kStartDelay,
// and a Run after a pause moves that start by the time spent paused. A filter's
// failure in Pause or Run stops every filter again and is returned, leaving the graph
// Stopped; a filter that answers S_FALSE makes the call answer S_FALSE. GetState
// asks every filter and answers VFW_S_STATE_INTERMEDIATE while one is in transition.
//
// IMediaEvent/IMediaEventEx and IMediaEventSink: see graph_events.h. GetEventHandle
// gives an eventfd file descriptor (readable while events are queued). GetEvent and
// WaitForCompletion answer E_ABORT on timeout; WaitForCompletion answers
// VFW_E_WRONG_STATE when the graph is not running or stops while it waits, and does
// not take events off the queue. SetNotifyWindow and the IDispatch slots answer
// E_NOTIMPL.
//
// Every operation may be called from any thread. Filters are called with the graph's
// lock held; the event side has a lock of its own, so Notify never waits for a state
// change to finish.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "com/com_class.h"
#include "media/graph_events.h"
#include "platform/dshow.h"

namespace platform {
namespace media {

class FilterGraph final : public ComClass<Implements<IGraphBuilder, IID_IGraphBuilder, IID_IFilterGraph>,
                                          Implements<IMediaControl, IID_IMediaControl, IID_IDispatch>,
                                          Implements<IMediaEventEx, IID_IMediaEventEx, IID_IMediaEvent>,
                                          Implements<IMediaEventSink, IID_IMediaEventSink>> {
 public:
  // How far in the future Run starts the filters, in 100-ns units (10 ms).
  static constexpr REFERENCE_TIME kStartDelay = 100000;

  // The built-in class's creation function; no aggregation.
  static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv);

  // IFilterGraph
  HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter* filter, LPCWSTR name) override;
  HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter* filter) override;
  HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters** enumerator) override;
  HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR name, IBaseFilter** filter) override;
  HRESULT STDMETHODCALLTYPE ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE Reconnect(IPin* pin) override;
  HRESULT STDMETHODCALLTYPE Disconnect(IPin* pin) override;
  HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() override;

  // IGraphBuilder
  HRESULT STDMETHODCALLTYPE Connect(IPin* out, IPin* in) override;
  HRESULT STDMETHODCALLTYPE Render(IPin* out) override;
  HRESULT STDMETHODCALLTYPE RenderFile(LPCWSTR file, LPCWSTR playlist) override;
  HRESULT STDMETHODCALLTYPE AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** filter) override;
  HRESULT STDMETHODCALLTYPE SetLogFile(DWORD_PTR file) override;
  HRESULT STDMETHODCALLTYPE Abort() override;
  HRESULT STDMETHODCALLTYPE ShouldOperationContinue() override;

  // IDispatch (of IMediaControl and IMediaEvent)
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, DWORD lcid, void** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, DWORD lcid,
                                          LONG* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(LONG id, REFIID riid, DWORD lcid, WORD flags, void* params, void* result,
                                   void* excepinfo, UINT* argerr) override;

  // IMediaControl
  HRESULT STDMETHODCALLTYPE Run() override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE GetState(LONG timeout_ms, OAFilterState* state) override;
  HRESULT STDMETHODCALLTYPE RenderFile(BSTR file) override;
  HRESULT STDMETHODCALLTYPE AddSourceFilter(BSTR file, IDispatch** filter) override;
  HRESULT STDMETHODCALLTYPE get_FilterCollection(IDispatch** collection) override;
  HRESULT STDMETHODCALLTYPE get_RegFilterCollection(IDispatch** collection) override;
  HRESULT STDMETHODCALLTYPE StopWhenReady() override;

  // IMediaEvent
  HRESULT STDMETHODCALLTYPE GetEventHandle(OAEVENT* handle) override;
  HRESULT STDMETHODCALLTYPE GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2,
                                     LONG timeout_ms) override;
  HRESULT STDMETHODCALLTYPE WaitForCompletion(LONG timeout_ms, LONG* code) override;
  HRESULT STDMETHODCALLTYPE CancelDefaultHandling(LONG code) override;
  HRESULT STDMETHODCALLTYPE RestoreDefaultHandling(LONG code) override;
  HRESULT STDMETHODCALLTYPE FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) override;

  // IMediaEventEx
  HRESULT STDMETHODCALLTYPE SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instance) override;
  HRESULT STDMETHODCALLTYPE SetNotifyFlags(LONG flags) override;
  HRESULT STDMETHODCALLTYPE GetNotifyFlags(LONG* flags) override;

  // IMediaEventSink
  HRESULT STDMETHODCALLTYPE Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override;

 private:
  struct Member {
    IBaseFilter* filter;  // the filter, with the graph's reference
    IUnknown* identity;   // its IUnknown, to recognise it behind other interfaces
    std::u16string name;  // its name in the graph
  };

  FilterGraph() = default;
  ~FilterGraph() override;

  IFilterGraph* AsFilterGraph() { return static_cast<IGraphBuilder*>(this); }
  // Index of the member that is this object, or -1.
  int FindLocked(IUnknown* object);
  std::u16string UniqueNameLocked(LPCWSTR wanted, bool* changed);
  bool OwnedLocked(IPin* pin);
  std::vector<IBaseFilter*> OrderLocked();
  HRESULT EnsureClockLocked();
  HRESULT PauseLocked();
  HRESULT RunLocked();
  HRESULT StopLocked();
  void RemoveLocked(std::size_t index);

  std::recursive_mutex mutex_;          // guards the members below; filters may call back in
  std::vector<Member> members_;         // the filters, in the order they were added
  FILTER_STATE state_ = State_Stopped;  // the graph's state
  IReferenceClock* clock_ = nullptr;    // the graph's clock, with a reference, or null
  REFERENCE_TIME start_time_ = 0;       // the clock time at which the filters started to run
  REFERENCE_TIME paused_at_ = 0;        // the clock time of the last Pause from Running
  bool has_run_ = false;                // Run was called since the graph left Stopped
  GraphEvents events_;                  // the event queue, with its own lock
};

}  // namespace media
}  // namespace platform
