// IAMovieSetup: registration of the filter with the platform's filter mapper.
#include "framework/filter_base.h"

HRESULT STDMETHODCALLTYPE FilterBase::Register() { return UpdateRegistration(TRUE); }

HRESULT STDMETHODCALLTYPE FilterBase::Unregister() { return UpdateRegistration(FALSE); }

HRESULT FilterBase::UpdateRegistration(BOOL register_filter) {
  const FilterSetup* setup = SetupRecord();
  if (setup == nullptr) return S_FALSE;

  // A thread already in another apartment refuses; it must then not be uninitialised.
  HRESULT init = CoInitialize(nullptr);
  IFilterMapper* mapper = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                                reinterpret_cast<void**>(&mapper));
  if (SUCCEEDED(hr)) {
    hr = RegisterWithFilterMapper(setup, mapper, register_filter);
    mapper->Release();
  }
  CoFreeUnusedLibraries();
  if (SUCCEEDED(init)) CoUninitialize();

  if (register_filter) return S_OK;
  return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? S_OK : hr;
}
