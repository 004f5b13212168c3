// The filter mapper of the first generation.
#include "media/filter_mapper.h"

#include <new>
#include <string>
#include <vector>

#include "com/builtin_classes.h"
#include "media/filter_store.h"
#include "media/reg_filter_enumerator.h"

namespace platform {
namespace media {

namespace {

// Registers filters, their pins and the pins' types in the filter store and searches what is
// registered there. Every write and deletion goes to the path built here from the filter's class
// identifier, so the separate calls for one filter meet in the same tree. A search reads the whole
// category into memory and picks the matches from that copy. The methods share no fields; the
// stored tree is all that links them.
std::u16string LegacyPath(REFCLSID filter) {
  return FilterKeyPath(CLSID_LegacyAmFilterCategory, GuidText(filter));
}

// GUID_NULL is a wildcard on both sides: a search for it accepts every registered type, and a type
// registered as GUID_NULL answers every search.
bool TypeMatches(REFGUID wanted, REFGUID registered) {
  return IsEqualGUID(wanted, GUID_NULL) || IsEqualGUID(registered, GUID_NULL) ||
         IsEqualGUID(wanted, registered);
}

// Whether the filter has a pin of the direction with a type matching major/minor
// (and rendered, when asked).
bool HasMatchingPin(const RegisteredFilter& filter, bool output, REFGUID major, REFGUID minor,
                    bool rendered) {
  for (const RegisteredPin& pin : filter.pins) {
    if (pin.output != output || (rendered && !pin.rendered)) continue;
    // Major and minor type must match within one pair, so a pin with the pairs A/B and C/D does
    // not match A/D. A pin without types matches nothing, not even a search for GUID_NULL.
    for (const auto& type : pin.types) {
      if (TypeMatches(major, type.first) && TypeMatches(minor, type.second)) return true;
    }
  }
  return false;
}

}  // namespace

HRESULT FilterMapper::Create(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateUnaggregated(outer, riid, ppv, [] { return new (std::nothrow) FilterMapper(); });
}

HRESULT FilterMapper::RegisterFilter(CLSID clsid, LPCWSTR name, DWORD merit) {
  if (name == nullptr) return E_POINTER;
  RegisteredFilter filter;
  filter.clsid = clsid;
  filter.name = name;
  filter.merit = merit;
  return WriteFilterValues(LegacyPath(clsid), filter);
}

HRESULT FilterMapper::RegisterFilterInstance(CLSID, LPCWSTR, CLSID*) { return E_NOTIMPL; }

HRESULT FilterMapper::RegisterPin(CLSID filter, LPCWSTR name, BOOL rendered, BOOL output, BOOL zero,
                                  BOOL many, CLSID connects_to_filter, LPCWSTR connects_to_pin) {
  HRESULT hr = CheckPinName(name);
  if (FAILED(hr)) return hr;
  RegisteredPin pin;
  pin.name = name;
  pin.rendered = rendered != FALSE;
  pin.output = output != FALSE;
  pin.zero = zero != FALSE;
  pin.many = many != FALSE;
  pin.connects_to_filter = connects_to_filter;
  // A string cannot be built from a null pointer, so without a peer pin the field keeps its
  // default.
  if (connects_to_pin != nullptr) pin.connects_to_pin = connects_to_pin;
  return WritePin(LegacyPath(filter), pin);
}

HRESULT FilterMapper::RegisterPinType(CLSID filter, LPCWSTR pin_name, CLSID major_type, CLSID sub_type) {
  HRESULT hr = CheckPinName(pin_name);
  if (FAILED(hr)) return hr;
  return WritePinType(LegacyPath(filter), pin_name, major_type, sub_type);
}

HRESULT FilterMapper::UnregisterFilter(CLSID filter) { return DeleteTree(LegacyPath(filter)); }

HRESULT FilterMapper::UnregisterFilterInstance(CLSID) { return E_NOTIMPL; }

HRESULT FilterMapper::UnregisterPin(CLSID filter, LPCWSTR name) {
  HRESULT hr = CheckPinName(name);
  if (FAILED(hr)) return hr;
  // Only the subtree of this pin goes; the filter's own values and its other pins lie outside it.
  return DeleteTree(LegacyPath(filter) + u"\\Pins\\" + name);
}

HRESULT FilterMapper::EnumMatchingFilters(IEnumRegFilters** enumerator, DWORD merit, BOOL input_needed,
                                          CLSID in_major, CLSID in_sub, BOOL render, BOOL output_needed,
                                          CLSID out_major, CLSID out_sub) {
  if (enumerator == nullptr) return E_POINTER;
  *enumerator = nullptr;
  std::vector<RegisteredFilter> filters;
  HRESULT hr = ReadFilters(CLSID_LegacyAmFilterCategory, &filters);
  if (FAILED(hr)) return hr;
  std::vector<RegFilterList::Entry> matches;
  for (const RegisteredFilter& filter : filters) {
    // The given merit is a lower bound, and a filter exactly at it is kept.
    if (filter.merit < merit) continue;
    // The rendered condition applies to input pins only, and the types of a direction count only
    // when that direction is needed. When both are needed, the filter must pass both tests, each
    // with a pin of its own.
    if (input_needed && !HasMatchingPin(filter, false, in_major, in_sub, render != FALSE)) continue;
    if (output_needed && !HasMatchingPin(filter, true, out_major, out_sub, false)) continue;
    matches.push_back({filter.clsid, filter.name});
  }
  return RegFilterEnumerator::Create(enumerator, std::move(matches));
}

}  // namespace media
}  // namespace platform
