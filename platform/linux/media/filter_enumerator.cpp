// IEnumFilters over a snapshot of the graph's filters.
#include "media/filter_enumerator.h"

namespace platform {
namespace media {

FilterList::FilterList(const std::vector<IBaseFilter*>& filters) : filters_(filters) {
  for (IBaseFilter* filter : filters_) filter->AddRef();
}

FilterList::~FilterList() {
  for (IBaseFilter* filter : filters_) filter->Release();
}

HRESULT FilterList::CopyOut(std::size_t index, IBaseFilter** out) const {
  *out = filters_[index];
  (*out)->AddRef();
  return S_OK;
}

}  // namespace media
}  // namespace platform
