// Self-registration: the class keys in the registry and the filter mapper's record.
#include "server/factory_template.h"

STDAPI DllRegisterServer() { return E_NOTIMPL; }
STDAPI DllUnregisterServer() { return E_NOTIMPL; }
