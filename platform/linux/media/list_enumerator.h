// The media runtime's enumerators (IEnumFilters, IEnumRegFilters) over a list taken
// when the enumerator was made. The list is shared with the enumerator's clones; each
// has a position of its own. Next of more than one element needs fetched, answers
// S_FALSE when fewer were left, and hands out nothing when an element cannot be
// copied out; Skip past the end stops at the end and answers S_FALSE.
//
// List gives the elements, each handed out as a List::Element:
//   std::size_t size() const;
//   HRESULT CopyOut(std::size_t index, Element* out) const;  // one for the caller
//   static void Free(Element element);                       // takes one back
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "com/com_class.h"

namespace platform {
namespace media {

template <typename Interface, const IID& iid, typename List>
class ListEnumerator final : public ComClass<Implements<Interface, iid>> {
 public:
  using Element = typename List::Element;

  // A new enumerator, positioned at the start, over a List made of args.
  template <typename... Args>
  static HRESULT Create(Interface** enumerator, Args&&... args) {
    if (enumerator == nullptr) return E_POINTER;
    *enumerator = nullptr;
    std::shared_ptr<const List> list(new (std::nothrow) List(std::forward<Args>(args)...));
    if (!list) return E_OUTOFMEMORY;
    *enumerator = new (std::nothrow) ListEnumerator(std::move(list), 0);
    return *enumerator != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT STDMETHODCALLTYPE Next(ULONG count, Element* elements, ULONG* fetched) override {
    if (elements == nullptr) return E_POINTER;
    if (fetched == nullptr && count != 1) return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(mutex_);
    ULONG done = 0;
    while (done < count && position_ < list_->size()) {
      HRESULT hr = list_->CopyOut(position_, &elements[done]);
      if (FAILED(hr)) {
        // Nothing is handed out on failure.
        for (ULONG i = 0; i < done; ++i) List::Free(elements[i]);
        position_ -= done;
        if (fetched != nullptr) *fetched = 0;
        return hr;
      }
      ++done;
      ++position_;
    }
    if (fetched != nullptr) *fetched = done;
    return done == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    std::lock_guard<std::mutex> hold(mutex_);
    std::size_t left = list_->size() - position_;
    if (count > left) {
      position_ = list_->size();
      return S_FALSE;
    }
    position_ += count;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    std::lock_guard<std::mutex> hold(mutex_);
    position_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(Interface** enumerator) override {
    if (enumerator == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> hold(mutex_);
    *enumerator = new (std::nothrow) ListEnumerator(list_, position_);
    return *enumerator != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  ListEnumerator(std::shared_ptr<const List> list, std::size_t position)
      : list_(std::move(list)), position_(position) {}
  ~ListEnumerator() override = default;

  std::shared_ptr<const List> list_;  // the elements walked, shared with clones
  std::mutex mutex_;                  // guards position_
  std::size_t position_;              // index of the next element
};

}  // namespace media
}  // namespace platform
