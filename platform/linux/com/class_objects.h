// Class objects that the process registered with CoRegisterClassObject.
#pragma once

#include "platform/com.h"

namespace platform {

// The class object registered most recently for clsid in a context that overlaps the
// requested one, with a reference for the caller; null when there is none.
IUnknown* FindRegisteredClassObject(REFCLSID clsid, DWORD context);

}  // namespace platform
