// The filter mapper of the first generation (CLSID_FilterMapper, IFilterMapper):
// registers filters, their pins and pin types piece by piece in the layout of
// filter_store.h (CLSID_LegacyAmFilterCategory, instance named by the class
// identifier), and lists the registered filters that match given media types.
//
// RegisterPin needs the filter registered first, RegisterPinType the pin; otherwise
// and for unregistering what is not there they answer
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND). Filter instances are not supported.
//
// EnumMatchingFilters lists, in registry order, the filters whose merit is at least
// the given merit and, when an input (output) is needed, that have an input (output)
// pin with a registered type matching the given major and minor type, GUID_NULL
// matching anything on either side; with render, that input pin must be rendered.
// Without input_needed (output_needed) the input (output) types are not looked at.
#pragma once

#include "com/com_class.h"
#include "platform/dshow.h"

namespace platform {
namespace media {

class FilterMapper final : public ComClass<Implements<IFilterMapper, IID_IFilterMapper>> {
 public:
  // The built-in class's creation function; no aggregation.
  static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv);

  // IFilterMapper
  HRESULT STDMETHODCALLTYPE RegisterFilter(CLSID clsid, LPCWSTR name, DWORD merit) override;
  HRESULT STDMETHODCALLTYPE RegisterFilterInstance(CLSID clsid, LPCWSTR name, CLSID* instance) override;
  HRESULT STDMETHODCALLTYPE RegisterPin(CLSID filter, LPCWSTR name, BOOL rendered, BOOL output, BOOL zero,
                                        BOOL many, CLSID connects_to_filter,
                                        LPCWSTR connects_to_pin) override;
  HRESULT STDMETHODCALLTYPE RegisterPinType(CLSID filter, LPCWSTR pin_name, CLSID major_type,
                                            CLSID sub_type) override;
  HRESULT STDMETHODCALLTYPE UnregisterFilter(CLSID filter) override;
  HRESULT STDMETHODCALLTYPE UnregisterFilterInstance(CLSID instance) override;
  HRESULT STDMETHODCALLTYPE UnregisterPin(CLSID filter, LPCWSTR name) override;
  HRESULT STDMETHODCALLTYPE EnumMatchingFilters(IEnumRegFilters** enumerator, DWORD merit, BOOL input_needed,
                                                CLSID in_major, CLSID in_sub, BOOL render, BOOL output_needed,
                                                CLSID out_major, CLSID out_sub) override;

 private:
  FilterMapper() = default;
  ~FilterMapper() override = default;
};

}  // namespace media
}  // namespace platform
