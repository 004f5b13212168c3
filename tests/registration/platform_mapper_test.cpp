// Self-registration against the platform's own filter mappers: what registering hands
// over is what the mapper then lists, through either generation.
#include <gtest/gtest.h>

#include <vector>

#include "platform/platform.h"
#include "server/registration.h"
#include "support/counted_double.h"
#include "support/registry_fixture.h"
#include "support_class_table.h"

namespace registration_test {
namespace {

// Stands in for CLSID_FilterMapper2 and refuses to create it.
class RefusingFactory final : public IClassFactory, public test_support::CountedDouble {
 public:
  RefusingFactory() : CountedDouble(test_support::Lifetime::kTestOwned) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return test_support::AnswerQuery(static_cast<IClassFactory*>(this), riid, ppv, {IID_IClassFactory});
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return AddRefDouble(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseDouble(); }
  // Clears the out pointer as COM asks of a failed creation, so a caller that tests the pointer
  // instead of the result finds no object either.
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, void** ppv) override {
    *ppv = nullptr;
    return REGDB_E_CLASSNOTREG;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

// The filters the first-generation mapper lists with an output of MEDIATYPE_Stream.
std::vector<CLSID> StreamSources() {
  std::vector<CLSID> found;
  IFilterMapper* mapper = nullptr;
  if (FAILED(CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                              reinterpret_cast<void**>(&mapper)))) {
    ADD_FAILURE() << "no filter mapper";
    return found;
  }
  IEnumRegFilters* filters = nullptr;
  // Merit 0 sets no lower bound, and GUID_NULL matches any type. No input is demanded (the first
  // FALSE), but an output is (TRUE), so a filter is listed for its MEDIATYPE_Stream output alone.
  if (SUCCEEDED(mapper->EnumMatchingFilters(&filters, 0, FALSE, GUID_NULL, GUID_NULL, FALSE, TRUE,
                                            MEDIATYPE_Stream, GUID_NULL))) {
    REGFILTER* filter = nullptr;
    ULONG fetched = 0;
    while (filters->Next(1, &filter, &fetched) == S_OK && fetched == 1) {
      // The class identifier is copied out before the record is freed, since the caller owns each
      // record that Next returns.
      found.push_back(filter->Clsid);
      CoTaskMemFree(filter);
    }
    filters->Release();
  }
  mapper->Release();
  return found;
}

TEST(PlatformMapperRegistration, FilterIsListedOnceAfterRegisteringTwiceAndGoneAfterUnregistering) {
  struct Case {
    const char* name;
    bool first_generation_only;  // IFilterMapper2 cannot be created
  };
  for (const Case& c : {Case{"IFilterMapper2", false}, Case{"IFilterMapper", true}}) {
    SCOPED_TRACE(c.name);
    TempRegistry registry;
    RefusingFactory refusing;
    DWORD cookie = 0;
    // A class object registered in the process answers CoCreateInstance for its class. Creating
    // CLSID_FilterMapper2 therefore fails with REGDB_E_CLASSNOTREG, and registering has to fall
    // back to IFilterMapper.
    if (c.first_generation_only) {
      ASSERT_EQ(CoRegisterClassObject(CLSID_FilterMapper2, &refusing, CLSCTX_INPROC_SERVER,
                                      REGCLS_MULTIPLEUSE, &cookie),
                S_OK);
    }
    ASSERT_EQ(DllRegisterServer(), S_OK);
    ASSERT_EQ(DllRegisterServer(), S_OK);
    // Comparing with a one-element vector also checks the count: if the second registration added
    // to the first instead of replacing it, the class would appear twice.
    EXPECT_EQ(StreamSources(), std::vector<CLSID>{kFilterClass});
    ASSERT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_TRUE(StreamSources().empty());
    EXPECT_EQ(DllUnregisterServer(), S_OK);
    // The cookie stays 0 when nothing was registered. The revocation belongs inside the loop,
    // because the factory is a local that ends with this iteration.
    if (cookie != 0) CoRevokeClassObject(cookie);
  }
}

}  // namespace
}  // namespace registration_test
