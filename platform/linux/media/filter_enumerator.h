// IEnumFilters over the graph's filters as they were when the enumerator was made;
// it holds one reference on each of them.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "com/com_class.h"
#include "platform/dshow.h"

namespace platform {
namespace media {

class FilterEnumerator final : public ComClass<Implements<IEnumFilters, IID_IEnumFilters>> {
 public:
  // A new enumerator over filters, positioned at the start.
  static HRESULT Create(const std::vector<IBaseFilter*>& filters, IEnumFilters** enumerator);

  // IEnumFilters
  HRESULT STDMETHODCALLTYPE Next(ULONG count, IBaseFilter** filters, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumFilters** enumerator) override;

 private:
  // The referenced filters, shared by an enumerator and its clones.
  struct List {
    explicit List(const std::vector<IBaseFilter*>& filters);
    ~List();
    std::vector<IBaseFilter*> filters;  // each with one reference
  };

  FilterEnumerator(std::shared_ptr<const List> list, std::size_t position)
      : list_(std::move(list)), position_(position) {}
  ~FilterEnumerator() override = default;

  std::shared_ptr<const List> list_;  // the filters walked
  std::mutex mutex_;                  // guards position_
  std::size_t position_;              // index of the next filter
};

}  // namespace media
}  // namespace platform
