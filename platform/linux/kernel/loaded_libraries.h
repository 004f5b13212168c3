// The loader's handles LoadLibraryW took, shared with the module queries.
#pragma once

#include "platform/kernel.h"

namespace platform::loader {

// A loader handle LoadLibraryW took for `module` and FreeLibrary has not given back, or
// null. GetProcAddress looks symbols up through it: asking the loader for the object by
// name again costs more than the lookup itself.
void* LoadedHandle(HMODULE module);

}  // namespace platform::loader
