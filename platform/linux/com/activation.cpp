// Object creation by class identifier: class objects registered by the process, then
// the platform's own classes, then in-process servers found in the registry.
#include <new>

#include "com/builtin_classes.h"
#include "com/class_objects.h"
#include "com/com_class.h"
#include "com/inproc_servers.h"
#include "platform/com.h"

namespace {

// The scan ends at the row whose clsid is null, so that row must stay last in the table. The
// result points into the table and needs no release.
const platform::BuiltinClass* FindBuiltin(REFCLSID clsid) {
  for (const platform::BuiltinClass* row = platform::kBuiltinClasses; row->clsid != nullptr; ++row) {
    if (IsEqualCLSID(*row->clsid, clsid)) return row;
  }
  return nullptr;
}

// The class object of a built-in class, for CoGetClassObject.
class BuiltinFactory final
    : public platform::ComClass<platform::Implements<IClassFactory, IID_IClassFactory>> {
 public:
  explicit BuiltinFactory(const platform::BuiltinClass* row) : row_(row) {}

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    return row_->create(outer, riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }  // the platform never unloads

 private:
  ~BuiltinFactory() override = default;

  const platform::BuiltinClass* const row_;  // the class created; the table is static
};

// Creates through a class object's IClassFactory.
HRESULT CreateWith(IUnknown* class_object, IUnknown* outer, REFIID riid, void** ppv) {
  IClassFactory* factory = nullptr;
  // This query adds a reference of its own, released below whether or not creation succeeds; the
  // caller still owns the one on class_object.
  HRESULT hr = class_object->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(outer, riid, ppv);
  factory->Release();
  return hr;
}

}  // namespace

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // Registered objects are asked first, so one can take the place of a built-in class or a
  // registry server. Finding a single-use registration uses it up, even if the query that follows
  // fails.
  if (IUnknown* registered = platform::FindRegisteredClassObject(clsid, context)) {
    HRESULT hr = registered->QueryInterface(riid, ppv);
    registered->Release();
    return hr;
  }
  // Only in-process classes remain from here on: a request for CLSCTX_LOCAL_SERVER alone ends
  // here, even for a built-in clsid.
  if ((context & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
  if (const platform::BuiltinClass* row = FindBuiltin(clsid)) {
    auto* factory = new (std::nothrow) BuiltinFactory(row);
    if (factory == nullptr) return E_OUTOFMEMORY;
    HRESULT hr = factory->QueryInterface(riid, ppv);
    // Drops the creator's reference. After a successful query the caller's reference keeps the
    // factory alive; after a refused riid the count falls from 1 to 0 and the factory is deleted.
    factory->Release();
    return hr;
  }
  return platform::GetInprocClassObject(clsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (IUnknown* registered = platform::FindRegisteredClassObject(clsid, context)) {
    HRESULT hr = CreateWith(registered, outer, riid, ppv);
    registered->Release();
    return hr;
  }
  if ((context & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
  // Calls the row directly, with the same arguments that BuiltinFactory::CreateInstance would pass
  // on, so no factory has to be allocated.
  if (const platform::BuiltinClass* row = FindBuiltin(clsid)) return row->create(outer, riid, ppv);
  IUnknown* class_object = nullptr;
  HRESULT hr =
      platform::GetInprocClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&class_object));
  if (FAILED(hr)) return hr;
  hr = CreateWith(class_object, outer, riid, ppv);
  class_object->Release();
  return hr;
}

void CoFreeUnusedLibraries() { platform::FreeUnusedInprocServers(); }
