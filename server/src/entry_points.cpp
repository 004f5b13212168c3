// The library's face to the loader and the COM runtime: DllMain, DllGetClassObject
// and DllCanUnloadNow.
#include <new>

#include "platform/dllentry.h"
#include "server/class_factory.h"

HINSTANCE ModuleHandle = nullptr;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    // Only process attach and detach are handled below, so the loader need not call in for every
    // thread.
    DisableThreadLibraryCalls(instance);
    ModuleHandle = instance;
  }
  if (reason == DLL_PROCESS_ATTACH || reason == DLL_PROCESS_DETACH) {
    for (int i = 0; i < FactoryTemplateCount; ++i) {
      const FactoryTemplate& row = FactoryTemplates[i];
      if (row.init != nullptr) row.init(reason == DLL_PROCESS_ATTACH, row.clsid);
    }
  }
  return TRUE;
}

PLATFORM_DLL_ENTRY_POINT(DllMain)

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  // Tested before the class, so an unsupported interface gives E_NOINTERFACE even for an unknown
  // class.
  if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) return E_NOINTERFACE;
  for (int i = 0; i < FactoryTemplateCount; ++i) {
    if (!IsEqualCLSID(*FactoryTemplates[i].clsid, clsid)) continue;
    if (ppv == nullptr) return E_POINTER;  // nowhere to put the factory: make none
    auto* factory = new (std::nothrow) ClassFactory(&FactoryTemplates[i]);
    *ppv = static_cast<IClassFactory*>(factory);
    if (factory == nullptr) return E_OUTOFMEMORY;
    // A new factory has count 0; this first reference belongs to the caller, whose Release
    // destroys the factory.
    factory->AddRef();
    return S_OK;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

// A LockServer lock or a living counted object, factories included, keeps the library loaded.
STDAPI DllCanUnloadNow() {
  if (ServerLockCount > 0) return S_FALSE;
  if (ActiveObjectCount != 0) return S_FALSE;
  return S_OK;
}
