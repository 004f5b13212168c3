// A class object of the activation tests' own, to register with CoRegisterClassObject:
// each CreateInstance hands out the factory itself and is counted. It lives on the
// test's stack or in its fixture; its references are held by COM and the test.
#pragma once

#include <atomic>

#include "platform/com.h"
#include "support/counted_double.h"

class CountingFactory final : public IClassFactory, public test_support::CountedDouble {
 public:
  CountingFactory() : CountedDouble(test_support::Lifetime::kTestOwned) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return test_support::AnswerQuery(static_cast<IClassFactory*>(this), riid, ppv, {IID_IClassFactory});
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return AddRefDouble(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseDouble(); }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID, void** ppv) override {
    ++created;
    return test_support::AnswerWith(static_cast<IClassFactory*>(this), ppv);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

  std::atomic<int> created{0};  // CreateInstance calls, each an object handed out
};
