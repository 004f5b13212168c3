// The filter mapper of the second generation (CLSID_FilterMapper2, IFilterMapper2):
// registers a whole filter in one call in the layout of filter_store.h, under the
// given category (CLSID_LegacyAmFilterCategory when null) and instance name (the
// filter's class identifier when null). A registration replaces an earlier one of
// the same instance. Pins of a version 2 record have no names and are stored under
// their index ("0", "1", ...); their mediums and categories are not kept. CreateCategory
// lists the category under CLSID_ActiveMovieCategories in the same layout.
//
// Monikers are not supported: a null moniker pointer, or one pointing to null (which
// is then left null), is accepted; a moniker passed in is refused with E_NOTIMPL, and
// so is EnumMatchingFilters. Unregistering what is not there answers
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND).
#pragma once

#include "com/com_class.h"
#include "platform/dshow.h"

namespace platform {
namespace media {

class FilterMapper2 final : public ComClass<Implements<IFilterMapper2, IID_IFilterMapper2>> {
 public:
  // The built-in class's creation function; no aggregation.
  static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv);

  // IFilterMapper2
  HRESULT STDMETHODCALLTYPE CreateCategory(REFCLSID category, DWORD merit, LPCWSTR description) override;
  HRESULT STDMETHODCALLTYPE UnregisterFilter(const CLSID* category, LPCOLESTR instance,
                                             REFCLSID filter) override;
  HRESULT STDMETHODCALLTYPE RegisterFilter(REFCLSID filter, LPCWSTR name, IMoniker** moniker,
                                           const CLSID* category, LPCOLESTR instance,
                                           const REGFILTER2* info) override;
  HRESULT STDMETHODCALLTYPE EnumMatchingFilters(IEnumMoniker** enumerator, DWORD flags, BOOL exact_match,
                                                DWORD merit, BOOL input_needed, DWORD input_type_count,
                                                const GUID* input_types, const REGPINMEDIUM* medium_in,
                                                const CLSID* pin_category_in, BOOL render, BOOL output_needed,
                                                DWORD output_type_count, const GUID* output_types,
                                                const REGPINMEDIUM* medium_out,
                                                const CLSID* pin_category_out) override;

 private:
  FilterMapper2() = default;
  ~FilterMapper2() override = default;
};

}  // namespace media
}  // namespace platform
