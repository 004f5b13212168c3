// IEnumRegFilters over a fixed list of filters.
#include "media/reg_filter_enumerator.h"

#include <algorithm>
#include <new>

#include "platform/com.h"

namespace platform {
namespace media {

HRESULT RegFilterEnumerator::Create(std::vector<Entry> entries, IEnumRegFilters** enumerator) {
  if (enumerator == nullptr) return E_POINTER;
  *enumerator = nullptr;
  auto shared = std::make_shared<const std::vector<Entry>>(std::move(entries));
  *enumerator = new (std::nothrow) RegFilterEnumerator(std::move(shared), 0);
  return *enumerator != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT RegFilterEnumerator::Next(ULONG count, REGFILTER** filters, ULONG* fetched) {
  if (filters == nullptr) return E_POINTER;
  if (fetched == nullptr && count != 1) return E_INVALIDARG;
  std::lock_guard<std::mutex> hold(mutex_);
  ULONG done = 0;
  HRESULT hr = S_OK;
  while (done < count && position_ < entries_->size()) {
    const Entry& entry = (*entries_)[position_];
    std::size_t name_bytes = (entry.name.size() + 1) * sizeof(WCHAR);
    auto* record = static_cast<REGFILTER*>(CoTaskMemAlloc(sizeof(REGFILTER) + name_bytes));
    if (record == nullptr) {
      hr = E_OUTOFMEMORY;
      break;
    }
    record->Clsid = entry.clsid;
    record->Name = reinterpret_cast<LPWSTR>(record + 1);
    std::copy(entry.name.begin(), entry.name.end(), record->Name);
    record->Name[entry.name.size()] = 0;
    filters[done++] = record;
    ++position_;
  }
  if (fetched != nullptr) *fetched = done;
  if (FAILED(hr)) {
    // Nothing is handed out on failure.
    for (ULONG i = 0; i < done; ++i) CoTaskMemFree(filters[i]);
    position_ -= done;
    if (fetched != nullptr) *fetched = 0;
    return hr;
  }
  return done == count ? S_OK : S_FALSE;
}

HRESULT RegFilterEnumerator::Skip(ULONG count) {
  std::lock_guard<std::mutex> hold(mutex_);
  std::size_t left = entries_->size() - position_;
  if (count > left) {
    position_ = entries_->size();
    return S_FALSE;
  }
  position_ += count;
  return S_OK;
}

HRESULT RegFilterEnumerator::Reset() {
  std::lock_guard<std::mutex> hold(mutex_);
  position_ = 0;
  return S_OK;
}

HRESULT RegFilterEnumerator::Clone(IEnumRegFilters** enumerator) {
  if (enumerator == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(mutex_);
  *enumerator = new (std::nothrow) RegFilterEnumerator(entries_, position_);
  return *enumerator != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace media
}  // namespace platform
