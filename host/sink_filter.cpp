/*
 * Forms the end of the graph: the filter's single pin, built with the filter's state lock and the
 * writer, takes the data. The code here lets the graph find that pin and learn that the filter is
 * a renderer.
 */
#include "sink_filter.h"

#include <cstring>

namespace {

// Identifies the sink in GetClassID; no class is registered under it.
// {A847EC2B-1531-4CFF-9B37-8BB46E2AD185}
constexpr CLSID kSinkClassId = {0xA847EC2B, 0x1531, 0x4CFF, {0x9B, 0x37, 0x8B, 0xB4, 0x6E, 0x2A, 0xD1, 0x85}};

}  // namespace

SinkFilter::SinkFilter(SampleWriter* writer)
    : FilterBase(nullptr, &state_lock_, kSinkClassId), input_(this, &state_lock_, writer) {}

SinkFilter::~SinkFilter() = default;

HRESULT STDMETHODCALLTYPE SinkFilter::InnerQueryInterface(REFIID riid, void** ppv) {
  if (IsEqualIID(riid, IID_IAMFilterMiscFlags)) {
    return HandOutInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
  }
  return FilterBase::InnerQueryInterface(riid, ppv);
}

LONG SinkFilter::PinCount() { return 1; }

PinBase* SinkFilter::PinAt(LONG index) { return index == 0 ? &input_ : nullptr; }

HRESULT STDMETHODCALLTYPE SinkFilter::FindPin(LPCWSTR id, IPin** pin) {
  if (pin == nullptr) return E_POINTER;
  *pin = nullptr;
  if (id == nullptr) return E_POINTER;
  // The lengths are compared first, so memcmp never reads past a shorter id. The match is exact:
  // "In" finds the pin, "in" gives VFW_E_NOT_FOUND.
  if (lstrlenW(id) != lstrlenW(SinkInputPin::kId) ||
      std::memcmp(id, SinkInputPin::kId, sizeof(WCHAR) * lstrlenW(id)) != 0) {
    return VFW_E_NOT_FOUND;
  }
  *pin = input_.PinInterface();
  (*pin)->AddRef();
  return S_OK;
}

ULONG STDMETHODCALLTYPE SinkFilter::GetMiscFlags() { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }
