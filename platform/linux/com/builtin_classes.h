// The classes the Linux platform itself provides (memory allocator, clock, filter
// mapper, filter graph manager), created by CoCreateInstance without the registry.
#pragma once

#include "platform/types.h"

namespace platform {

using BuiltinCreateFunction = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);

struct BuiltinClass {
  const CLSID* clsid;            // the class identifier
  BuiltinCreateFunction create;  // creates one object and queries it for riid
};

// The table, defined with the media runtime; ends with a row whose clsid is null.
extern const BuiltinClass kBuiltinClasses[];

}  // namespace platform
