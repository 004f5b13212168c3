// IEnumFilters over the graph's filters as they were when the enumerator was made;
// it holds one reference on each of them.
#pragma once

#include <vector>

#include "media/list_enumerator.h"
#include "platform/dshow.h"

namespace platform {
namespace media {

// The referenced filters, shared by an enumerator and its clones.
class FilterList {
 public:
  using Element = IBaseFilter*;

  explicit FilterList(const std::vector<IBaseFilter*>& filters);
  ~FilterList();
  FilterList(const FilterList&) = delete;
  FilterList& operator=(const FilterList&) = delete;

  std::size_t size() const { return filters_.size(); }
  // The filter with a reference for the caller.
  HRESULT CopyOut(std::size_t index, IBaseFilter** out) const;
  static void Free(IBaseFilter* filter) { filter->Release(); }

 private:
  std::vector<IBaseFilter*> filters_;  // each with one reference
};

// Create(&enumerator, filters): a new enumerator over filters, positioned at the start.
using FilterEnumerator = ListEnumerator<IEnumFilters, IID_IEnumFilters, FilterList>;

}  // namespace media
}  // namespace platform
