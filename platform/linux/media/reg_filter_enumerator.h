// IEnumRegFilters over a fixed list of filters, taken when the enumerator was made.
// Each REGFILTER handed out is one task-allocated block with its name inside it, so
// one CoTaskMemFree of the record frees the name as well.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "com/com_class.h"
#include "platform/dshow.h"

namespace platform {
namespace media {

class RegFilterEnumerator final : public ComClass<Implements<IEnumRegFilters, IID_IEnumRegFilters>> {
 public:
  struct Entry {
    CLSID clsid;          // the filter's class
    std::u16string name;  // its friendly name
  };

  // A new enumerator over entries, positioned at the start.
  static HRESULT Create(std::vector<Entry> entries, IEnumRegFilters** enumerator);

  // IEnumRegFilters
  HRESULT STDMETHODCALLTYPE Next(ULONG count, REGFILTER** filters, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumRegFilters** enumerator) override;

 private:
  RegFilterEnumerator(std::shared_ptr<const std::vector<Entry>> entries, std::size_t position)
      : entries_(std::move(entries)), position_(position) {}
  ~RegFilterEnumerator() override = default;

  std::shared_ptr<const std::vector<Entry>> entries_;  // the list, shared with clones
  std::mutex mutex_;                                   // guards position_
  std::size_t position_;                               // index of the next entry
};

}  // namespace media
}  // namespace platform
