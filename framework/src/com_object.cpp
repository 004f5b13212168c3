#include "framework/com_object.h"

LONG volatile ActiveObjectCount = 0;

namespace {

// A count as the unknown's operations report it: unsigned, and never 0 for an object
// that lives on (a count driven below 1 by surplus releases comes back large or 1).
ULONG ReportedCount(LONG count) { return count == 0 ? 1u : static_cast<ULONG>(count); }

}  // namespace

ComObject::ComObject(IUnknown* outer) : owner_(outer != nullptr ? outer : InnerUnknown()), references_(0) {}

ComObject::~ComObject() = default;

HRESULT STDMETHODCALLTYPE ComObject::InnerQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown)) return HandOutInterface(InnerUnknown(), ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE ComObject::InnerAddRef() { return ReportedCount(InterlockedIncrement(&references_)); }

ULONG STDMETHODCALLTYPE ComObject::InnerRelease() {
  LONG count = InterlockedDecrement(&references_);
  if (count == 0) {
    // A count of 1 while the destructor runs keeps an AddRef/Release pair made from
    // inside it from starting a second destruction.
    references_ = 1;
    delete this;
    return 0;
  }
  return ReportedCount(count);
}

HRESULT HandOutInterface(IUnknown* iface, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = iface;
  iface->AddRef();
  return S_OK;
}
