// IEnumRegFilters over a fixed list of filters, taken when the enumerator was made.
// Each REGFILTER handed out is one task-allocated block with its name inside it, so
// one CoTaskMemFree of the record frees the name as well.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "media/list_enumerator.h"
#include "platform/dshow.h"

namespace platform {
namespace media {

// The filters listed, shared by an enumerator and its clones.
class RegFilterList {
 public:
  using Element = REGFILTER*;

  struct Entry {
    CLSID clsid;          // the filter's class
    std::u16string name;  // its friendly name
  };

  explicit RegFilterList(std::vector<Entry> entries) : entries_(std::move(entries)) {}

  std::size_t size() const { return entries_.size(); }
  // A task-allocated record of the entry; E_OUTOFMEMORY when there is no memory for it.
  HRESULT CopyOut(std::size_t index, REGFILTER** out) const;
  static void Free(REGFILTER* record);

 private:
  std::vector<Entry> entries_;  // in the order they are listed
};

// Create(&enumerator, entries): a new enumerator over entries, positioned at the start.
using RegFilterEnumerator = ListEnumerator<IEnumRegFilters, IID_IEnumRegFilters, RegFilterList>;

}  // namespace media
}  // namespace platform
