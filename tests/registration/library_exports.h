// The built library's two registration exports, loaded into this process with dlopen
// and left loaded: the process tests call them until they end or are killed.
#pragma once

#include <dlfcn.h>

#include "platform/platform.h"

namespace registration_test {

struct LibraryExports {
  using ExportFunction = HRESULT (*)();

  void* library = nullptr;                 // from dlopen, never closed
  ExportFunction do_register = nullptr;    // DllRegisterServer
  ExportFunction do_unregister = nullptr;  // DllUnregisterServer
  // Loads INETSOURCE_LIBRARY; true when both exports were found.
  bool Load() {
    library = dlopen(INETSOURCE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    do_register = reinterpret_cast<ExportFunction>(dlsym(library, "DllRegisterServer"));
    do_unregister = reinterpret_cast<ExportFunction>(dlsym(library, "DllUnregisterServer"));
    return do_register != nullptr && do_unregister != nullptr;
  }
};

}  // namespace registration_test
