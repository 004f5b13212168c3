/*
 * Holds what a graph gives a filter (clock, name, graph pointer and event sink) and answers the
 * COM queries about them. JoinFilterGraph records the graph and the sink that PostEvent later
 * notifies, while SetSyncSource records the clock that CurrentStreamTime measures against the
 * start time. The clock is kept with a reference; the graph and its sink are borrowed and stay
 * recorded only until the next JoinFilterGraph.
 */
#include "framework/filter_base.h"

#include <cstring>
#include <new>

#include "framework/pin_base.h"
#include "framework/pin_enumerator.h"

FilterBase::FilterBase(IUnknown* outer, platform::CriticalSection* lock, REFCLSID clsid)
    : ComObject(outer),
      state_(State_Stopped),
      clock_(nullptr),
      start_time_(0),
      clsid_(clsid),
      lock_(lock),
      name_(nullptr),
      graph_(nullptr),
      event_sink_(nullptr),
      pin_version_(1) {}

FilterBase::~FilterBase() {
  delete[] name_;
  if (clock_ != nullptr) {
    clock_->Release();
    clock_ = nullptr;
  }
}

HRESULT STDMETHODCALLTYPE FilterBase::InnerQueryInterface(REFIID riid, void** ppv) {
  if (IsEqualIID(riid, IID_IBaseFilter) || IsEqualIID(riid, IID_IMediaFilter) ||
      IsEqualIID(riid, IID_IPersist)) {
    // IBaseFilter derives from IMediaFilter and that from IPersist, so one pointer answers all
    // three.
    return HandOutInterface(static_cast<IBaseFilter*>(this), ppv);
  }
  if (IsEqualIID(riid, IID_IAMovieSetup)) return HandOutInterface(static_cast<IAMovieSetup*>(this), ppv);
  return ComObject::InnerQueryInterface(riid, ppv);
}

// Stream time is clock time minus the start given to Run: a clock at 7,000,000 with a start of
// 5,000,000 gives 2,000,000. A success code such as S_FALSE from the clock becomes S_OK.
HRESULT FilterBase::CurrentStreamTime(REFERENCE_TIME* time) {
  if (clock_ == nullptr) return VFW_E_NO_CLOCK;
  HRESULT hr = clock_->GetTime(time);
  if (FAILED(hr)) return hr;
  *time -= start_time_;
  return S_OK;
}

LONG FilterBase::PinVersion() { return pin_version_; }

const FilterSetup* FilterBase::SetupRecord() { return nullptr; }

HRESULT STDMETHODCALLTYPE FilterBase::GetClassID(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = clsid_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterBase::GetState(DWORD /*timeout_ms*/, FILTER_STATE* state) {
  if (state == nullptr) return E_POINTER;
  *state = state_.load();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterBase::SetSyncSource(IReferenceClock* clock) {
  platform::AutoLock hold(lock_);
  // Taken before the old clock is released, so that setting the same clock again cannot drop its
  // last reference.
  if (clock != nullptr) clock->AddRef();
  if (clock_ != nullptr) clock_->Release();
  clock_ = clock;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterBase::GetSyncSource(IReferenceClock** clock) {
  if (clock == nullptr) return E_POINTER;
  platform::AutoLock hold(lock_);
  if (clock_ != nullptr) clock_->AddRef();
  *clock = clock_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterBase::EnumPins(IEnumPins** enumerator) {
  if (enumerator == nullptr) return E_POINTER;
  *enumerator = new (std::nothrow) PinEnumerator(this, nullptr);
  return *enumerator == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT STDMETHODCALLTYPE FilterBase::QueryFilterInfo(FILTER_INFO* info) {
  if (info == nullptr) return E_POINTER;
  if (name_ != nullptr) {
    // At most 127 characters and the terminating null are copied; a longer name is cut.
    lstrcpynW(info->achName, name_, 128);
  } else {
    info->achName[0] = 0;
  }
  info->pGraph = graph_;
  if (graph_ != nullptr) graph_->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterBase::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  platform::AutoLock hold(lock_);
  graph_ = graph;
  // Cleared first, so that after leaving the graph, or joining one without a sink, PostEvent
  // answers E_NOTIMPL.
  event_sink_ = nullptr;
  if (graph != nullptr) {
    IMediaEventSink* sink = nullptr;
    if (SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink))) &&
        sink != nullptr) {
      // The graph owns the filter: holding a reference on its sink would make a cycle.
      event_sink_ = sink;
      sink->Release();
    }
  }
  delete[] name_;
  name_ = nullptr;
  if (name != nullptr) {
    int length = lstrlenW(name);
    // A failed allocation leaves the filter nameless, and the join still succeeds.
    name_ = new (std::nothrow) WCHAR[length + 1];
    if (name_ != nullptr) std::memcpy(name_, name, (length + 1) * sizeof(WCHAR));
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterBase::QueryVendorInfo(LPWSTR* /*vendor_info*/) { return E_NOTIMPL; }

HRESULT FilterBase::PostEvent(LONG code, LONG_PTR param1, LONG_PTR param2) {
  IMediaEventSink* sink = event_sink_;
  if (sink == nullptr) return E_NOTIMPL;
  // Completion carries this filter's IBaseFilter, whatever the caller passed.
  if (code == EC_COMPLETE) param2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
  return sink->Notify(code, param1, param2);
}
