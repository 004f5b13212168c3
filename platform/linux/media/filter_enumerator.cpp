// IEnumFilters over a snapshot of the graph's filters.
#include "media/filter_enumerator.h"

#include <new>

namespace platform {
namespace media {

FilterEnumerator::List::List(const std::vector<IBaseFilter*>& list) : filters(list) {
  for (IBaseFilter* filter : filters) filter->AddRef();
}

FilterEnumerator::List::~List() {
  for (IBaseFilter* filter : filters) filter->Release();
}

HRESULT FilterEnumerator::Create(const std::vector<IBaseFilter*>& filters, IEnumFilters** enumerator) {
  if (enumerator == nullptr) return E_POINTER;
  *enumerator = nullptr;
  std::shared_ptr<const List> list(new (std::nothrow) List(filters));
  if (!list) return E_OUTOFMEMORY;
  *enumerator = new (std::nothrow) FilterEnumerator(std::move(list), 0);
  return *enumerator != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT FilterEnumerator::Next(ULONG count, IBaseFilter** filters, ULONG* fetched) {
  if (filters == nullptr) return E_POINTER;
  if (fetched == nullptr && count != 1) return E_INVALIDARG;
  std::lock_guard<std::mutex> hold(mutex_);
  ULONG done = 0;
  while (done < count && position_ < list_->filters.size()) {
    IBaseFilter* filter = list_->filters[position_++];
    filter->AddRef();
    filters[done++] = filter;
  }
  if (fetched != nullptr) *fetched = done;
  return done == count ? S_OK : S_FALSE;
}

HRESULT FilterEnumerator::Skip(ULONG count) {
  std::lock_guard<std::mutex> hold(mutex_);
  std::size_t left = list_->filters.size() - position_;
  if (count > left) {
    position_ = list_->filters.size();
    return S_FALSE;
  }
  position_ += count;
  return S_OK;
}

HRESULT FilterEnumerator::Reset() {
  std::lock_guard<std::mutex> hold(mutex_);
  position_ = 0;
  return S_OK;
}

HRESULT FilterEnumerator::Clone(IEnumFilters** enumerator) {
  if (enumerator == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(mutex_);
  *enumerator = new (std::nothrow) FilterEnumerator(list_, position_);
  return *enumerator != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace media
}  // namespace platform
