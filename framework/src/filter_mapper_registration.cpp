// Hands one filter's registration record to either generation of the filter mapper.
#include "framework/filter_setup.h"

namespace {

// The mapper's "not found" is what removing an absent registration answers.
HRESULT NotFoundIsSuccess(HRESULT hr) { return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? S_OK : hr; }

}  // namespace

HRESULT RegisterWithFilterMapper2(const FilterSetup* setup, IFilterMapper2* mapper, BOOL register_filter) {
  // Removed first in both directions, so that registering again replaces the old record.
  HRESULT hr = mapper->UnregisterFilter(nullptr, nullptr, *setup->clsid);
  if (!register_filter) return NotFoundIsSuccess(hr);
  REGFILTER2 filter{};
  filter.dwVersion = 1;
  filter.dwMerit = setup->merit;
  filter.cPins = setup->pin_count;
  filter.rgPins = setup->pins;
  hr = mapper->RegisterFilter(*setup->clsid, setup->friendly_name, nullptr, nullptr, nullptr, &filter);
  return NotFoundIsSuccess(hr);
}

HRESULT RegisterWithFilterMapper(const FilterSetup* setup, IFilterMapper* mapper, BOOL register_filter) {
  HRESULT hr = mapper->UnregisterFilter(*setup->clsid);
  if (!register_filter) return NotFoundIsSuccess(hr);
  hr = mapper->RegisterFilter(*setup->clsid, setup->friendly_name, setup->merit);
  for (ULONG p = 0; SUCCEEDED(hr) && p < setup->pin_count; ++p) {
    const REGFILTERPINS& pin = setup->pins[p];
    hr = mapper->RegisterPin(*setup->clsid, pin.strName, pin.bRendered, pin.bOutput, pin.bZero, pin.bMany,
                             *pin.clsConnectsToFilter, pin.strConnectsToPin);
    for (UINT t = 0; SUCCEEDED(hr) && t < pin.nMediaTypes; ++t) {
      hr = mapper->RegisterPinType(*setup->clsid, pin.strName, *pin.lpMediaType[t].clsMajorType,
                                   *pin.lpMediaType[t].clsMinorType);
    }
  }
  return NotFoundIsSuccess(hr);
}
