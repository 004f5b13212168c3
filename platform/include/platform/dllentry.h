// Binds the library's DllMain to the loader. On Windows the loader calls DllMain
// itself; on Linux it runs when the shared object is loaded and unloaded.
#pragma once

#include "platform/kernel.h"

#if defined(_WIN32)

// Expands to nothing here, so a library can name its entry point the same way on both targets.
#define PLATFORM_DLL_ENTRY_POINT(entry)

#else

#include <dlfcn.h>

// PlatformThisModule is declared ahead of its definition because the attach function calls it
// while it takes that function's address. That address lies inside this library, so dladdr yields
// this library's load base as the handle, or null when the lookup fails. The result of entry is
// dropped: a FALSE on attach does not stop the load. Use it once per source file, since a second
// expansion would define the same names again.
#define PLATFORM_DLL_ENTRY_POINT(entry)                                                              \
  namespace {                                                                                        \
  HINSTANCE PlatformThisModule();                                                                    \
  __attribute__((constructor)) void PlatformModuleAttach() {                                         \
    entry(PlatformThisModule(), DLL_PROCESS_ATTACH, nullptr);                                        \
  }                                                                                                  \
  __attribute__((destructor)) void PlatformModuleDetach() {                                          \
    entry(PlatformThisModule(), DLL_PROCESS_DETACH, nullptr);                                        \
  }                                                                                                  \
  HINSTANCE PlatformThisModule() {                                                                   \
    Dl_info info{};                                                                                  \
    return dladdr(reinterpret_cast<void*>(&PlatformModuleAttach), &info) ? info.dli_fbase : nullptr; \
  }                                                                                                  \
  }

#endif
