// IEnumRegFilters over a fixed list of filters.
#include "media/reg_filter_enumerator.h"

#include <algorithm>

#include "platform/com.h"

namespace platform {
namespace media {

// Turns a list entry into a REGFILTER record for the enumerator, which keeps index below size()
// and calls Free on records it has to take back. The output is written only on success.
HRESULT RegFilterList::CopyOut(std::size_t index, REGFILTER** out) const {
  const Entry& entry = entries_[index];
  // The extra character is the terminator: a name of 3 characters takes 4 WCHARs.
  std::size_t name_bytes = (entry.name.size() + 1) * sizeof(WCHAR);
  auto* record = static_cast<REGFILTER*>(CoTaskMemAlloc(sizeof(REGFILTER) + name_bytes));
  if (record == nullptr) return E_OUTOFMEMORY;
  record->Clsid = entry.clsid;
  // The name starts right behind the record in the same block, so it must not be freed separately.
  record->Name = reinterpret_cast<LPWSTR>(record + 1);
  std::copy(entry.name.begin(), entry.name.end(), record->Name);
  record->Name[entry.name.size()] = 0;
  *out = record;
  return S_OK;
}

void RegFilterList::Free(REGFILTER* record) { CoTaskMemFree(record); }

}  // namespace media
}  // namespace platform
