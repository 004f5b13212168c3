// The filter mapper of the second generation.
#include "media/filter_mapper2.h"

#include <new>
#include <string>

#include "com/builtin_classes.h"
#include "media/filter_store.h"
#include "registry/store.h"

namespace platform {
namespace media {

namespace {

// Turns a caller's whole-filter record into a RegisteredFilter and writes it through the
// filter_store functions. RegisterFilter checks its arguments and converts the complete record
// before it touches the registry, so a malformed record leaves an earlier registration alone.
// RegisterFilter and UnregisterFilter work out the key with the same helper, so equal category,
// instance and filter arguments reach the same key. The mapper object holds no state of its own;
// what it registers lives in the registry.
std::u16string InstancePath(const CLSID* category, LPCOLESTR instance, REFCLSID filter) {
  return FilterKeyPath(category != nullptr ? *category : CLSID_LegacyAmFilterCategory,
                       instance != nullptr ? std::u16string(instance) : GuidText(filter));
}

// A null type pointer becomes GUID_NULL, which stands for any type. A null array adds nothing,
// whatever count says.
void AddTypes(RegisteredPin* pin, UINT count, const REGPINTYPES* types) {
  for (UINT i = 0; i < count && types != nullptr; ++i) {
    pin->types.emplace_back(types[i].clsMajorType != nullptr ? *types[i].clsMajorType : GUID_NULL,
                            types[i].clsMinorType != nullptr ? *types[i].clsMinorType : GUID_NULL);
  }
}

// The record's pins in the mapper's own form.
HRESULT ReadRecord(const REGFILTER2& info, RegisteredFilter* filter) {
  filter->merit = info.dwMerit;
  // The version tells which pin array the record carries, so only that array's count and pointer
  // may be read.
  if (info.dwVersion == 1) {
    if (info.cPins > 0 && info.rgPins == nullptr) return E_POINTER;
    for (ULONG i = 0; i < info.cPins; ++i) {
      const REGFILTERPINS& from = info.rgPins[i];
      // A version 1 pin name becomes a registry key name. The first unusable one fails the whole
      // record.
      HRESULT hr = CheckPinName(from.strName);
      if (FAILED(hr)) return hr;
      RegisteredPin pin;
      pin.name = from.strName;
      pin.rendered = from.bRendered != FALSE;
      pin.output = from.bOutput != FALSE;
      pin.zero = from.bZero != FALSE;
      pin.many = from.bMany != FALSE;
      if (from.clsConnectsToFilter != nullptr) pin.connects_to_filter = *from.clsConnectsToFilter;
      if (from.strConnectsToPin != nullptr) pin.connects_to_pin = from.strConnectsToPin;
      AddTypes(&pin, from.nMediaTypes, from.lpMediaType);
      filter->pins.push_back(std::move(pin));
    }
    return S_OK;
  }
  if (info.dwVersion == 2) {
    if (info.cPins2 > 0 && info.rgPins2 == nullptr) return E_POINTER;
    for (ULONG i = 0; i < info.cPins2; ++i) {
      const REGFILTERPINS2& from = info.rgPins2[i];
      RegisteredPin pin;
      // Decimal digits are plain ASCII, so widening them one by one is enough: the pin at index 12
      // is named u"12".
      std::string index = std::to_string(i);
      pin.name.assign(index.begin(), index.end());
      pin.rendered = (from.dwFlags & REG_PINFLAG_B_RENDERER) != 0;
      pin.output = (from.dwFlags & REG_PINFLAG_B_OUTPUT) != 0;
      pin.zero = (from.dwFlags & REG_PINFLAG_B_ZERO) != 0;
      pin.many = (from.dwFlags & REG_PINFLAG_B_MANY) != 0;
      AddTypes(&pin, from.nMediaTypes, from.lpMediaType);
      filter->pins.push_back(std::move(pin));
    }
    return S_OK;
  }
  return E_INVALIDARG;
}

}  // namespace

HRESULT FilterMapper2::Create(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateUnaggregated(outer, riid, ppv, [] { return new (std::nothrow) FilterMapper2(); });
}

HRESULT FilterMapper2::CreateCategory(REFCLSID category, DWORD merit, LPCWSTR description) {
  if (description == nullptr) return E_POINTER;
  RegisteredFilter entry;  // a category is listed with the same three values as a filter
  entry.clsid = category;
  entry.name = description;
  entry.merit = merit;
  return WriteFilterValues(FilterKeyPath(CLSID_ActiveMovieCategories, GuidText(category)), entry);
}

// Looks only in the category given. A filter registered under another category, or under an
// instance name, must be unregistered with those same values.
HRESULT FilterMapper2::UnregisterFilter(const CLSID* category, LPCOLESTR instance, REFCLSID filter) {
  return DeleteTree(InstancePath(category, instance, filter));
}

HRESULT FilterMapper2::RegisterFilter(REFCLSID filter, LPCWSTR name, IMoniker** moniker,
                                      const CLSID* category, LPCOLESTR instance, const REGFILTER2* info) {
  if (name == nullptr || info == nullptr) return E_POINTER;
  if (moniker != nullptr && *moniker != nullptr) return E_NOTIMPL;
  // An instance name has to be a single key name. With a backslash the filter would land one level
  // deeper, where ReadFilters, which lists direct subkeys, would not find it under that name.
  if (instance != nullptr && CheckPinName(instance) != S_OK) return E_INVALIDARG;
  RegisteredFilter record;
  record.clsid = filter;
  record.name = name;
  HRESULT hr = ReadRecord(*info, &record);
  if (FAILED(hr)) return hr;
  std::u16string path = InstancePath(category, instance, filter);
  // A new registration replaces the old one as one change: a reader sees either, and two
  // processes registering the same filter at once do not delete each other's keys.
  platform::registry::WriteBatch batch;
  if (batch.status() != ERROR_SUCCESS) return FromRegistry(batch.status());
  // WriteFilterValues keeps pins that are already there, so without this step pins missing from
  // the new record would survive. A first registration has nothing to delete, so the result does
  // not end the call.
  DeleteTree(path);
  hr = WriteFilterValues(path, record);
  // WritePin refuses a path without a filter key, so the pins come after the filter's values.
  for (const RegisteredPin& pin : record.pins) {
    if (FAILED(hr)) break;
    hr = WritePin(path, pin);
  }
  // Reached with success only when every write succeeded; otherwise the first error is returned
  // and Commit is not called.
  if (SUCCEEDED(hr)) hr = FromRegistry(batch.Commit());
  return hr;
}

HRESULT FilterMapper2::EnumMatchingFilters(IEnumMoniker** enumerator, DWORD, BOOL, DWORD, BOOL, DWORD,
                                           const GUID*, const REGPINMEDIUM*, const CLSID*, BOOL, BOOL, DWORD,
                                           const GUID*, const REGPINMEDIUM*, const CLSID*) {
  if (enumerator != nullptr) *enumerator = nullptr;
  return E_NOTIMPL;
}

}  // namespace media
}  // namespace platform
