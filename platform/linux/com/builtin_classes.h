// The classes the Linux platform itself provides (memory allocator, clock, filter
// mapper, filter graph manager, File Writer), created by CoCreateInstance without the registry.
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

// The body of a built-in class's creation function: with no outer unknown, the object
// make() returns (null when it could not be made), queried for riid; the creator's
// reference is released either way, so a refused riid deletes the object.
template <typename Make>
HRESULT CreateUnaggregated(IUnknown* outer, REFIID riid, void** ppv, Make make) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  auto* object = make();
  if (object == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

}  // namespace platform
