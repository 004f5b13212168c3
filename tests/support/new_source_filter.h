// A new internet source filter for the tests that drive it without a class factory:
// created unaggregated, one interface taken through its inner unknown.
#pragma once

#include "framework/com_object.h"
#include "source/internet_source_filter.h"

namespace test_support {

// The filter's interface iid in *out with the one reference the caller owns, and S_OK;
// otherwise what creating or the query answered, *out null and the object gone.
inline HRESULT NewSourceFilter(REFIID iid, void** out) {
  *out = nullptr;
  HRESULT hr = S_OK;
  ComObject* object = InternetSourceFilter::Create(nullptr, &hr);
  if (object == nullptr) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  if (FAILED(hr)) {
    delete object;
    return hr;
  }
  object->InnerAddRef();
  hr = object->InnerQueryInterface(iid, out);
  object->InnerRelease();
  return hr;
}

}  // namespace test_support
