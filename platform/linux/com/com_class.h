// IUnknown for the platform's own COM objects, written once: ComClass derives from the
// interfaces it is given, answers QueryInterface from each one's list of identifiers,
// counts references atomically and deletes the object on the last Release.
//
//   class SystemClock final : public ComClass<Implements<IReferenceClock, IID_IReferenceClock>> {...};
//
// IID_IUnknown is answered with the first interface, so that every query for it gives
// the same pointer. An object is born with one reference, its creator's.
#pragma once

#include <atomic>

#include "platform/com.h"

namespace platform {

// An interface of a ComClass and the identifiers QueryInterface hands it out for: its
// own, and those of the interfaces it extends that no other interface answers.
template <typename Interface, const IID&... ids>
struct Implements {
  using Type = Interface;
  static bool Answers(REFIID riid) { return (IsEqualIID(riid, ids) || ...); }
};

template <typename... Entries>
class ComClass : public Entries::Type... {
 public:
  ComClass(const ComClass&) = delete;
  ComClass& operator=(const ComClass&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = Find(riid);
    if (*ppv == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    return references_.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    // Nothing of the object is touched after this: LastReleased may end it.
    if (left == 0) LastReleased();
    return left;
  }

 protected:
  // references: the count at birth; a pooled object is born with none.
  explicit ComClass(ULONG references = 1) : references_(references) {}
  virtual ~ComClass() = default;

  // What the last Release does: deletes the object. A pooled object goes back instead.
  virtual void LastReleased() { delete this; }
  // Sets the count outright, for a pooled object handed out (1) or taken back (0).
  void SetReferences(ULONG references) { references_.store(references, std::memory_order_relaxed); }

 private:
  template <typename First, typename...>
  struct FirstOf {
    using Type = typename First::Type;
  };

  // The interface pointer for riid, or null.
  void* Find(REFIID riid) {
    if (IsEqualIID(riid, IID_IUnknown)) return static_cast<typename FirstOf<Entries...>::Type*>(this);
    void* found = nullptr;
    // The first interface that answers riid; the rest are not asked.
    (void)((Entries::Answers(riid) && (found = static_cast<typename Entries::Type*>(this)) != nullptr) ||
           ...);
    return found;
  }

  std::atomic<ULONG> references_;  // the object's reference count
};

}  // namespace platform
