// Object creation by class identifier.
#include "com/builtin_classes.h"
#include "platform/com.h"

HRESULT CoGetClassObject(REFCLSID, DWORD, LPVOID, REFIID, LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  return REGDB_E_CLASSNOTREG;
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  for (const platform::BuiltinClass* row = platform::kBuiltinClasses; row->clsid != nullptr; ++row) {
    if (IsEqualCLSID(*row->clsid, clsid)) return row->create(outer, riid, ppv);
  }
  return REGDB_E_CLASSNOTREG;
}

void CoFreeUnusedLibraries() {}
