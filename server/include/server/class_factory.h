// ClassFactory: the one IClassFactory of the library; one instance serves one row of
// the class table. Counted in ActiveObjectCount while it lives.
#pragma once

#include "server/factory_template.h"

class ClassFactory final : public IClassFactory, public CountedObject {
 public:
  explicit ClassFactory(const FactoryTemplate* row) : row_(row) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

 private:
  ~ClassFactory() = default;  // only Release destroys a factory

  const FactoryTemplate* const row_;  // the class this factory creates; the table is static
  LONG volatile references_ = 0;      // the factory's own reference count
};
