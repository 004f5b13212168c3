// mapper_query: lists, one "{CLSID}<TAB>friendly name" line each, the filters that the
// system's filter mapper finds for an output pin of MEDIATYPE_Stream (any subtype) at
// merit MERIT_UNLIKELY or above. Exit 0 when the query ran, 1 when it failed.
#include <cstdio>

#include "probe_util.h"

namespace {

using probe::Narrow;
using probe::Ref;

// A string property of a filter's moniker; empty when it has none.
std::string ReadProperty(IPropertyBag* bag, const WCHAR* name) {
  VARIANT value;
  VariantInit(&value);
  std::string text;
  if (SUCCEEDED(bag->Read(name, &value, nullptr)) && value.vt == VT_BSTR) text = Narrow(value.bstrVal);
  VariantClear(&value);
  return text;
}

int Query() {
  Ref<IFilterMapper2> mapper;
  HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                mapper.OutVoid());
  if (FAILED(hr)) {
    std::fprintf(stderr, "mapper_query: no filter mapper (0x%08lx)\n", static_cast<unsigned long>(hr));
    return 1;
  }
  const GUID output_types[2] = {MEDIATYPE_Stream, GUID_NULL};
  Ref<IEnumMoniker> found;
  hr = mapper->EnumMatchingFilters(found.Out(), 0, FALSE, MERIT_UNLIKELY, FALSE, 0, nullptr, nullptr, nullptr,
                                   FALSE, TRUE, 1, output_types, nullptr, nullptr);
  if (FAILED(hr) || !found) {
    std::fprintf(stderr, "mapper_query: EnumMatchingFilters failed (0x%08lx)\n",
                 static_cast<unsigned long>(hr));
    return 1;
  }
  for (;;) {
    Ref<IMoniker> moniker;
    if (found->Next(1, moniker.Out(), nullptr) != S_OK) break;
    Ref<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.OutVoid()))) continue;
    std::printf("%s\t%s\n", ReadProperty(bag.Get(), L"CLSID").c_str(),
                ReadProperty(bag.Get(), L"FriendlyName").c_str());
  }
  return 0;
}

}  // namespace

int main() {
  if (FAILED(CoInitialize(nullptr))) return 1;
  int code = Query();
  CoUninitialize();
  return code;
}
