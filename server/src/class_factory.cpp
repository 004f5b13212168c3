/*
 * Creates objects for one class table row on behalf of COM. CreateInstance runs the row's create
 * function, then asks the new object for the wanted interface. The factory starts with count 0, so
 * whoever makes it must take the first reference; the Release that returns the count to 0 deletes
 * it.
 */
#include "server/class_factory.h"

LONG volatile ServerLockCount = 0;

HRESULT STDMETHODCALLTYPE ClassFactory::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) return E_NOINTERFACE;
  *ppv = static_cast<IClassFactory*>(this);
  AddRef();
  return S_OK;
}

// Atomic, so that one factory may be shared between threads.
ULONG STDMETHODCALLTYPE ClassFactory::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&references_));
}

ULONG STDMETHODCALLTYPE ClassFactory::Release() {
  LONG count = InterlockedDecrement(&references_);
  if (count == 0) {
    delete this;
    return 0;
  }
  return static_cast<ULONG>(count);
}

HRESULT STDMETHODCALLTYPE ClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  // An aggregating caller must ask for the inner unknown.
  if (outer != nullptr && !IsEqualIID(riid, IID_IUnknown)) return E_NOINTERFACE;
  HRESULT result = S_OK;
  ComObject* object = row_->create(outer, &result);
  // A null object with the result still S_OK is reported as E_OUTOFMEMORY.
  if (object == nullptr) return FAILED(result) ? result : E_OUTOFMEMORY;
  if (FAILED(result)) {
    delete object;  // never referenced, so InnerRelease is not used
    return result;
  }
  // The object arrives with count 0. This reference holds it through the query; InnerRelease then
  // leaves only the caller's reference, or none if the query failed.
  object->InnerAddRef();
  HRESULT lookup = object->InnerQueryInterface(riid, ppv);
  object->InnerRelease();
  return lookup;
}

HRESULT STDMETHODCALLTYPE ClassFactory::LockServer(BOOL lock) {
  if (lock) {
    InterlockedIncrement(&ServerLockCount);
  } else {
    InterlockedDecrement(&ServerLockCount);
  }
  return S_OK;
}
