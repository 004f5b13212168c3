// In-process servers: libraries named under HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32,
// loaded once per process and unloaded when they agree to it.
#pragma once

#include "platform/com.h"

namespace platform {

// The class object of clsid from its registered library, queried for riid.
// REGDB_E_CLASSNOTREG, CO_E_DLLNOTFOUND, CO_E_ERRORINDLL or DllGetClassObject's result.
HRESULT GetInprocClassObject(REFCLSID clsid, REFIID riid, void** ppv);

// Unloads the libraries whose DllCanUnloadNow answers S_OK and that no thread is
// calling into through this table.
void FreeUnusedInprocServers();

}  // namespace platform
