// Self-registration: the COM class keys of every row of the class table under
// HKEY_CLASSES_ROOT, and the rows' filter records handed to the filter mapper.
// DllRegisterServer and DllUnregisterServer are the exported faces; the routines below
// are what they are made of.
#pragma once

#include "platform/platform.h"

// The exported entry points: UpdateServerRegistration with TRUE and with FALSE.
STDAPI DllRegisterServer();
STDAPI DllUnregisterServer();

// Registers (TRUE) or unregisters (FALSE) the library: class keys first and the filter
// mapper after when registering, the mapper first and the class keys after when
// unregistering. Nothing is rolled back.
HRESULT UpdateServerRegistration(BOOL register_server);

// WriteClassKeys for every row of the class table (registering) or DeleteClassKeys
// (unregistering), up to the first failure.
HRESULT UpdateClassKeys(LPCWSTR module_path, BOOL register_server);

// Writes CLSID\{clsid} with the friendly name as its default value, and below it the
// server subkey with the module path as its default value and "ThreadingModel".
HRESULT WriteClassKeys(REFCLSID clsid, LPCWSTR friendly_name, LPCWSTR module_path, LPCWSTR threading_model,
                       LPCWSTR server_subkey);

// Deletes CLSID\{clsid} with everything below it; a missing key counts as deleted.
// Always S_OK.
HRESULT DeleteClassKeys(REFCLSID clsid);

// Deletes parent\subkey and every key below it, depth first. E_FAIL for an empty name
// (the parent itself is never deleted); S_OK otherwise, also when the key is absent or
// cannot be opened. A subkey that survives its deletion ends the walk over its siblings.
HRESULT DeleteKeyTree(HKEY parent, LPCWSTR subkey);
