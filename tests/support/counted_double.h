// IUnknown for the tests' doubles, written once. A double derives from its interfaces
// and CountedDouble, forwards AddRef and Release to AddRefDouble and ReleaseDouble, and
// answers QueryInterface with AnswerQuery (or AnswerWith, for answers it decides itself):
//
//   ULONG STDMETHODCALLTYPE AddRef() override { return AddRefDouble(); }
//   ULONG STDMETHODCALLTYPE Release() override { return ReleaseDouble(); }
//   HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
//     return AnswerQuery(static_cast<IPin*>(this), riid, ppv, {IID_IPin});
//   }
#pragma once

#include <atomic>
#include <initializer_list>

#include "platform/com.h"

namespace test_support {

// Puts object into *ppv with a reference; S_OK.
template <typename Interface>
HRESULT AnswerWith(Interface* object, void** ppv) {
  object->AddRef();
  *ppv = object;
  return S_OK;
}

// Hands out object when riid is IID_IUnknown or one of ids; otherwise null and
// E_NOINTERFACE (E_POINTER without ppv).
template <typename Interface>
HRESULT AnswerQuery(Interface* object, REFIID riid, void** ppv, std::initializer_list<IID> ids) {
  if (ppv == nullptr) return E_POINTER;
  bool answers = IsEqualIID(riid, IID_IUnknown);
  for (const IID& id : ids) answers = answers || IsEqualIID(riid, id);
  if (answers) return AnswerWith(object, ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

// The references held now on any object: its answer to an AddRef and a Release.
inline ULONG RefCount(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

// Where a double lives, which decides its count at birth and what its last Release does.
enum class Lifetime {
  kHeap,       // made with new: born with its creator's reference, deleted by the last Release
  kTestOwned,  // on the test's stack or in its fixture: born with none, never deleted
};

// The part every double shares: its own reference count.
class CountedDouble {
 public:
  // The references held now.
  LONG References() const { return refs_.load(); }

 protected:
  explicit CountedDouble(Lifetime lifetime = Lifetime::kHeap)
      : delete_at_zero_(lifetime == Lifetime::kHeap), refs_(lifetime == Lifetime::kHeap ? 1 : 0) {}
  virtual ~CountedDouble() = default;
  CountedDouble(const CountedDouble&) = delete;
  CountedDouble& operator=(const CountedDouble&) = delete;

  ULONG AddRefDouble() { return static_cast<ULONG>(++refs_); }
  ULONG ReleaseDouble() {
    LONG left = --refs_;
    if (left == 0 && delete_at_zero_) delete this;
    return static_cast<ULONG>(left);
  }

 private:
  const bool delete_at_zero_;  // a heap double: the last Release deletes it
  std::atomic<LONG> refs_;     // the references held
};

}  // namespace test_support
