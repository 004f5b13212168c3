// The filter graph manager: state changes (IMediaControl).
#include <algorithm>

#include "media/filter_graph.h"
#include "media/graph_topology.h"

namespace platform {
namespace media {

// Moves the graph's filters between Stopped, Paused and Running. The public state methods take the
// graph's lock and leave the work to the Locked ones, which rely on each other: Run from Stopped
// goes through Pause, and a filter's failure in either goes through Stop. Each change walks the
// filters in the order computed here, so that receivers are ready before sources deliver. The
// event queue is told of the changes too, as WaitForCompletion depends on them.
std::vector<IBaseFilter*> FilterGraph::OrderLocked() {
  std::vector<IBaseFilter*> filters;
  for (const Member& member : members_) filters.push_back(member.filter);
  return DownstreamFirst(filters);
}

HRESULT FilterGraph::PauseLocked() {
  if (state_ == State_Paused) return S_OK;
  HRESULT hr = EnsureClockLocked();
  if (FAILED(hr)) return hr;
  std::vector<IBaseFilter*> order = OrderLocked();
  if (state_ == State_Stopped) {
    std::vector<IBaseFilter*> renderers;
    for (IBaseFilter* filter : order) {
      if (IsRenderer(filter)) renderers.push_back(filter);
    }
    // The queue learns the new stream's renderers before any filter is paused, so it is prepared
    // for events they send during the change.
    events_.BeginStream(std::move(renderers));
    has_run_ = false;
  } else {
    // RunLocked needs this time to work out how long the pause lasted.
    clock_->GetTime(&paused_at_);
    events_.SetRunning(false);
  }
  // From here on the graph counts as Paused, so that a failure stops every filter.
  state_ = State_Paused;
  HRESULT result = S_OK;
  for (IBaseFilter* filter : order) {
    hr = filter->Pause();
    if (FAILED(hr)) {
      StopLocked();
      return hr;
    }
    if (hr == S_FALSE) result = S_FALSE;
  }
  return result;
}

HRESULT FilterGraph::RunLocked() {
  if (state_ == State_Running) return S_OK;
  HRESULT result = S_OK;
  if (state_ == State_Stopped) {
    result = PauseLocked();
    if (FAILED(result)) return result;
  }
  REFERENCE_TIME now = 0;
  clock_->GetTime(&now);
  // A first Run at clock time 5,000,000 sets the start to 5,100,000. After a pause at 8,000,000
  // and a Run at 9,000,000 the start becomes 6,100,000, so stream time is 2,900,000 at both
  // moments.
  if (!has_run_) {
    start_time_ = now + kStartDelay;
  } else {
    start_time_ += now - paused_at_;  // stream time stands still while paused
  }
  has_run_ = true;
  state_ = State_Running;
  for (IBaseFilter* filter : OrderLocked()) {
    HRESULT hr = filter->Run(start_time_);
    if (FAILED(hr)) {
      StopLocked();
      return hr;
    }
    if (hr == S_FALSE) result = S_FALSE;
  }
  // Reported only once every filter has accepted Run, so a failed start is not announced as
  // running.
  events_.SetRunning(true);
  return result;
}

// Goes on after a failure so that every filter is told to stop. The first failure is returned, but
// the graph counts as Stopped either way.
HRESULT FilterGraph::StopLocked() {
  if (state_ == State_Stopped) return S_OK;
  HRESULT result = S_OK;
  for (IBaseFilter* filter : OrderLocked()) {
    HRESULT hr = filter->Stop();
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  state_ = State_Stopped;
  has_run_ = false;
  events_.EndStream();
  return result;
}

HRESULT FilterGraph::Run() {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  return RunLocked();
}

HRESULT FilterGraph::Pause() {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  return PauseLocked();
}

HRESULT FilterGraph::Stop() {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  return StopLocked();
}

HRESULT FilterGraph::GetState(LONG timeout_ms, OAFilterState* state) {
  if (state == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  *state = state_;
  HRESULT result = S_OK;
  // The timeout applies to each filter in turn, so three filters given 100 ms may take 300 ms
  // together. A negative value waits without limit.
  DWORD timeout = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
  for (const Member& member : members_) {
    FILTER_STATE filter_state = State_Stopped;
    HRESULT hr = member.filter->GetState(timeout, &filter_state);
    if (FAILED(hr)) return hr;
    if (hr == VFW_S_STATE_INTERMEDIATE) result = VFW_S_STATE_INTERMEDIATE;
  }
  return result;
}

HRESULT FilterGraph::RenderFile(BSTR) { return E_NOTIMPL; }
HRESULT FilterGraph::AddSourceFilter(BSTR, IDispatch** filter) {
  if (filter != nullptr) *filter = nullptr;
  return E_NOTIMPL;
}
HRESULT FilterGraph::get_FilterCollection(IDispatch** collection) {
  if (collection != nullptr) *collection = nullptr;
  return E_NOTIMPL;
}
HRESULT FilterGraph::get_RegFilterCollection(IDispatch** collection) {
  if (collection != nullptr) *collection = nullptr;
  return E_NOTIMPL;
}
HRESULT FilterGraph::StopWhenReady() { return E_NOTIMPL; }

HRESULT FilterGraph::GetTypeInfoCount(UINT* count) {
  if (count != nullptr) *count = 0;
  return E_NOTIMPL;
}
HRESULT FilterGraph::GetTypeInfo(UINT, DWORD, void** info) {
  if (info != nullptr) *info = nullptr;
  return E_NOTIMPL;
}
HRESULT FilterGraph::GetIDsOfNames(REFIID, LPOLESTR*, UINT, DWORD, LONG*) { return E_NOTIMPL; }
HRESULT FilterGraph::Invoke(LONG, REFIID, DWORD, WORD, void*, void*, void*, UINT*) { return E_NOTIMPL; }

}  // namespace media
}  // namespace platform
