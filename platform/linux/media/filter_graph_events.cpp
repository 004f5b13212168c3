// The filter graph manager: events for the host and from the filters.
#include "media/filter_graph.h"

namespace platform {
namespace media {

namespace {

// Passes the host's and the filters' event calls on to events_, which does the queueing and
// waiting. None of these methods takes the graph's lock, so a host can wait here while another
// thread changes the state. Timeouts come in signed: a negative one becomes INFINITE, while 0 and
// 250 stay as they are.
DWORD Milliseconds(LONG timeout_ms) { return timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms); }

}  // namespace

HRESULT FilterGraph::GetEventHandle(OAEVENT* handle) {
  if (handle == nullptr) return E_POINTER;
  *handle = static_cast<OAEVENT>(events_.Handle());
  return S_OK;
}

HRESULT FilterGraph::GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeout_ms) {
  return events_.Get(code, param1, param2, Milliseconds(timeout_ms));
}

HRESULT FilterGraph::WaitForCompletion(LONG timeout_ms, LONG* code) {
  return events_.WaitForCompletion(Milliseconds(timeout_ms), code);
}

// Cancel and Restore set the same per-code switch, to false and to true.
HRESULT FilterGraph::CancelDefaultHandling(LONG code) { return events_.SetDefaultHandling(code, false); }

HRESULT FilterGraph::RestoreDefaultHandling(LONG code) { return events_.SetDefaultHandling(code, true); }

// No event of this graph carries memory of its own.
HRESULT FilterGraph::FreeEventParams(LONG, LONG_PTR, LONG_PTR) { return S_OK; }

HRESULT FilterGraph::SetNotifyWindow(OAHWND, LONG, LONG_PTR) { return E_NOTIMPL; }

HRESULT FilterGraph::SetNotifyFlags(LONG flags) {
  // One unknown bit refuses the whole call and leaves the current flags untouched.
  if ((flags & ~AM_MEDIAEVENT_NONOTIFY) != 0) return E_INVALIDARG;
  events_.SetFlags(flags);
  return S_OK;
}

HRESULT FilterGraph::GetNotifyFlags(LONG* flags) {
  if (flags == nullptr) return E_POINTER;
  *flags = events_.Flags();
  return S_OK;
}

HRESULT FilterGraph::Notify(LONG code, LONG_PTR param1, LONG_PTR param2) {
  events_.Notify(code, param1, param2);
  return S_OK;
}

}  // namespace media
}  // namespace platform
