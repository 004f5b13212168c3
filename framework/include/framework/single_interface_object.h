// SingleInterfaceObject<Interface, kIid>: IUnknown for a free-standing COM object that
// answers one interface (and IUnknown), is born with its creator's reference and deletes
// itself with its last Release. Not aggregatable. The count is interlocked, so AddRef
// and Release may come from any thread.
#pragma once

#include "framework/com_object.h"
#include "platform/platform.h"

template <class Interface, const IID& kIid>
class SingleInterfaceObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualIID(riid, kIid) || IsEqualIID(riid, IID_IUnknown)) {
      return HandOutInterface(static_cast<Interface*>(this), ppv);
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG count = InterlockedDecrement(&references_);
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
  }

 protected:
  SingleInterfaceObject() = default;
  virtual ~SingleInterfaceObject() = default;

  LONG volatile references_ = 1;  // references held; 1 at birth, the creator's
};
