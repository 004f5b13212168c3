// The filter graph manager: object, filters and connections.
#include "media/filter_graph.h"

#include <new>
#include <string>

#include "com/builtin_classes.h"
#include "media/filter_enumerator.h"
#include "media/graph_topology.h"
#include "media/system_clock.h"

namespace platform {
namespace media {

namespace {

// Longest filter name, without its terminator, that FILTER_INFO can carry.
constexpr std::size_t kMaxName = 127;

// Fills the four digits from the right, so 12 gives " 0012". The base is first cut to 127 - 5 =
// 122 characters, which keeps the result within kMaxName. The number must lie between 0 and 9999,
// since higher digits would be dropped.
std::u16string Numbered(const std::u16string& base, int number) {
  std::u16string suffix = u" 0000";
  for (int i = 4; i >= 1; --i, number /= 10) suffix[i] = static_cast<char16_t>(u'0' + number % 10);
  return base.substr(0, kMaxName - suffix.size()) + suffix;
}

}  // namespace

HRESULT FilterGraph::Create(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateUnaggregated(outer, riid, ppv, [] {
    auto* graph = new (std::nothrow) FilterGraph();
    // A graph without its event handle is as good as none.
    if (graph != nullptr && graph->events_.Handle() < 0) {
      graph->Release();
      graph = nullptr;
    }
    return graph;
  });
}

FilterGraph::~FilterGraph() {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  // RemoveLocked does not look at the state, so the filters are stopped before they are
  // disconnected. The clock goes last, after the filters that were given it have left.
  if (state_ != State_Stopped) StopLocked();
  while (!members_.empty()) RemoveLocked(members_.size() - 1);
  if (clock_ != nullptr) clock_->Release();
}

// Compares IUnknown pointers, because COM guarantees one such pointer per object while its other
// interface pointers may differ. A filter is thus found through whichever interface the caller
// holds.
int FilterGraph::FindLocked(IUnknown* object) {
  IUnknown* identity = Identity(object);
  for (std::size_t i = 0; i < members_.size(); ++i) {
    if (members_[i].identity == identity) return static_cast<int>(i);
  }
  return -1;
}

// Tries the wanted name itself, then the numbers 1 to 9999 in turn. With "Filter" and "Filter
// 0001" in the graph, a null name becomes "Filter 0002". The result is empty when all numbered
// names are taken as well.
std::u16string FilterGraph::UniqueNameLocked(LPCWSTR wanted, bool* changed) {
  std::u16string base = wanted != nullptr ? std::u16string(wanted) : std::u16string(u"Filter");
  if (base.size() > kMaxName) base.resize(kMaxName);
  auto taken = [this](const std::u16string& name) {
    for (const Member& member : members_) {
      if (member.name == name) return true;
    }
    return false;
  };
  *changed = false;
  if (!taken(base)) return base;
  *changed = true;
  for (int number = 1; number <= 9999; ++number) {
    std::u16string candidate = Numbered(base, number);
    if (!taken(candidate)) return candidate;
  }
  return std::u16string();
}

HRESULT FilterGraph::AddFilter(IBaseFilter* filter, LPCWSTR name) {
  if (filter == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  if (FindLocked(filter) >= 0) return E_INVALIDARG;
  bool changed = false;
  std::u16string unique = UniqueNameLocked(name, &changed);
  if (unique.empty()) return VFW_E_DUPLICATE_NAME;
  // The filter is asked before anything is recorded, so a refusal leaves the member list as it was
  // and no reference to give back.
  HRESULT hr = filter->JoinFilterGraph(AsFilterGraph(), unique.c_str());
  if (FAILED(hr)) return hr;
  // EnsureClockLocked hands the clock only to the filters present when it creates it, so a later
  // one gets it here.
  if (clock_ != nullptr) filter->SetSyncSource(clock_);
  filter->AddRef();
  members_.push_back({filter, Identity(filter), unique});
  // A caller that passed null asked for no particular name, so a numbered "Filter" is still plain
  // success.
  return changed && name != nullptr ? VFW_S_DUPLICATE_NAME : S_OK;
}

// Takes the member out of the list before calling any filter, so a filter that calls back in under
// the recursive lock no longer finds it. The local copy carries the graph's reference until the
// final Release, which keeps the filter alive through the disconnecting and leaving. The caller
// passes a valid index and sees to it that the graph is stopped.
void FilterGraph::RemoveLocked(std::size_t index) {
  Member member = members_[index];
  members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(index));
  DisconnectPins(member.filter);
  member.filter->JoinFilterGraph(nullptr, nullptr);
  member.filter->Release();
}

HRESULT FilterGraph::RemoveFilter(IBaseFilter* filter) {
  if (filter == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  int index = FindLocked(filter);
  if (index < 0) return VFW_E_NOT_FOUND;
  if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
  RemoveLocked(static_cast<std::size_t>(index));
  return S_OK;
}

HRESULT FilterGraph::EnumFilters(IEnumFilters** enumerator) {
  if (enumerator == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  std::vector<IBaseFilter*> filters;
  for (const Member& member : members_) filters.push_back(member.filter);
  // The list holds bare pointers. The lock stays held through this call, so no filter can leave
  // the graph before the enumerator has its own references.
  return FilterEnumerator::Create(enumerator, filters);
}

HRESULT FilterGraph::FindFilterByName(LPCWSTR name, IBaseFilter** filter) {
  if (name == nullptr || filter == nullptr) return E_POINTER;
  *filter = nullptr;
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  for (const Member& member : members_) {
    if (member.name == name) {
      // The reference is taken under the lock, so a RemoveFilter on another thread cannot release
      // the filter's last one first.
      member.filter->AddRef();
      *filter = member.filter;
      return S_OK;
    }
  }
  return VFW_E_NOT_FOUND;
}

// QueryPinInfo returns the pin's filter with a reference, which is given back once the lookup is
// done. A pin that fails the query or names no filter counts as foreign.
bool FilterGraph::OwnedLocked(IPin* pin) {
  PIN_INFO info{};
  if (FAILED(pin->QueryPinInfo(&info)) || info.pFilter == nullptr) return false;
  bool owned = FindLocked(info.pFilter) >= 0;
  info.pFilter->Release();
  return owned;
}

HRESULT FilterGraph::ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) {
  if (out == nullptr || in == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  if (!OwnedLocked(out) || !OwnedLocked(in)) return VFW_E_NOT_IN_GRAPH;
  return out->Connect(in, type);
}

// A null media type leaves the choice of format to the two pins.
HRESULT FilterGraph::Connect(IPin* out, IPin* in) { return ConnectDirect(out, in, nullptr); }

HRESULT FilterGraph::Disconnect(IPin* pin) {
  if (pin == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  return pin->Disconnect();
}

HRESULT FilterGraph::SetDefaultSyncSource() {
  std::lock_guard<std::recursive_mutex> hold(mutex_);
  if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
  // The old clock must be cleared, not just released, or EnsureClockLocked would return early and
  // keep it.
  if (clock_ != nullptr) {
    clock_->Release();
    clock_ = nullptr;
  }
  return EnsureClockLocked();
}

HRESULT FilterGraph::EnsureClockLocked() {
  if (clock_ != nullptr) return S_OK;
  HRESULT hr = SystemClock::Create(nullptr, IID_IReferenceClock, reinterpret_cast<void**>(&clock_));
  if (FAILED(hr)) return hr;
  for (const Member& member : members_) {
    hr = member.filter->SetSyncSource(clock_);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT FilterGraph::Reconnect(IPin*) { return E_NOTIMPL; }
HRESULT FilterGraph::Render(IPin*) { return E_NOTIMPL; }
HRESULT FilterGraph::RenderFile(LPCWSTR, LPCWSTR) { return E_NOTIMPL; }
HRESULT FilterGraph::AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter** filter) {
  if (filter != nullptr) *filter = nullptr;
  return E_NOTIMPL;
}
HRESULT FilterGraph::SetLogFile(DWORD_PTR) { return E_NOTIMPL; }
HRESULT FilterGraph::Abort() { return E_NOTIMPL; }
HRESULT FilterGraph::ShouldOperationContinue() { return E_NOTIMPL; }

}  // namespace media
}  // namespace platform
