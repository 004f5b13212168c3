// InputPinDouble: what every downstream input-pin double of the tests has in common, so
// that each double keeps only what it is for (recording, scripting, ...).
//
// It is IPin and IMemInputPin on one counted object (CountedDouble): QueryInterface
// answers IUnknown and IPin with the IPin pointer and IMemInputPin with its own;
// QueryPinInfo gives the name it was made with, no filter and PINDIR_INPUT;
// ReceiveConnection keeps the connecting pin with a reference (refusing a second one with
// VFW_E_ALREADY_CONNECTED) and NotifyAllocator the allocator, both given up by Disconnect
// and by the destructor. Connect is E_UNEXPECTED (an input pin is connected to), the
// slots a downstream filter needs no answer for are E_NOTIMPL, the stream notifications
// S_OK. There is no allocator of its own (VFW_E_NO_ALLOCATOR), so the source falls back
// to a memory allocator. Receive is the double's own.
//
// Threads: the connection is made and broken on the test's thread; a double that is
// also called from a streaming worker guards what it records itself.
//
// Header only: the Windows build of the framework's tests links the doubles' files one by
// one, and this base adds none.
#pragma once

#include "platform/platform.h"
#include "support/counted_double.h"

namespace test_support {

class InputPinDouble : public IPin, public IMemInputPin, public CountedDouble {
 public:
  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv != nullptr && IsEqualIID(riid, IID_IMemInputPin)) {
      if (OffersMemInput()) return AnswerWith(static_cast<IMemInputPin*>(this), ppv);
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    return AnswerQuery(static_cast<IPin*>(this), riid, ppv, {IID_IPin});
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return AddRefDouble(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseDouble(); }

  // IPin
  HRESULT STDMETHODCALLTYPE Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override {
    if (connector == nullptr || type == nullptr) return E_POINTER;
    HRESULT hr = AcceptConnection(*type);
    if (FAILED(hr)) return hr;
    if (connector_ != nullptr) connector_->Release();
    connector_ = connector;
    connector_->AddRef();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Disconnect() override {
    if (connector_ == nullptr) return S_FALSE;
    connector_->Release();
    connector_ = nullptr;
    if (allocator_ != nullptr) {
      allocator_->Release();
      allocator_ = nullptr;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override {
    if (pin == nullptr) return E_POINTER;
    *pin = connector_;
    if (connector_ == nullptr) return VFW_E_NOT_CONNECTED;
    connector_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override {
    if (info == nullptr) return E_POINTER;
    info->pFilter = nullptr;
    info->dir = PINDIR_INPUT;
    lstrcpynW(info->achName, name_, static_cast<int>(sizeof(info->achName) / sizeof(info->achName[0])));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override {
    if (direction == nullptr) return E_POINTER;
    *direction = Direction();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EndOfStream() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE BeginFlush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EndFlush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

  // IMemInputPin
  HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) override {
    if (allocator == nullptr) return E_POINTER;
    *allocator = nullptr;
    return VFW_E_NO_ALLOCATOR;
  }
  HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL) override {
    if (allocator == nullptr) return E_POINTER;
    allocator->AddRef();
    if (allocator_ != nullptr) allocator_->Release();
    allocator_ = allocator;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
  // Receives them one by one, up to the first answer that is not S_OK.
  HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) override {
    if (samples == nullptr && count > 0) return E_POINTER;
    LONG done = 0;
    HRESULT hr = S_OK;
    for (; done < count && hr == S_OK; ++done) hr = Receive(samples[done]);
    if (processed != nullptr) *processed = done;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override { return S_OK; }

  IPin* Pin() { return this; }
  // The connected output pin, or null (no reference).
  IPin* Connector() const { return connector_; }
  // The allocator the last NotifyAllocator named while connected, or null (no reference).
  IMemAllocator* NotifiedAllocator() const { return allocator_; }

 protected:
  // name: what QueryPinInfo reports (a literal, not copied).
  explicit InputPinDouble(const WCHAR* name, Lifetime lifetime = Lifetime::kHeap)
      : CountedDouble(lifetime), name_(name) {}
  ~InputPinDouble() override {
    if (connector_ != nullptr) connector_->Release();
    if (allocator_ != nullptr) allocator_->Release();
  }

  // Decides a ReceiveConnection of that type (a failure refuses it, a success is the
  // answer); by default any type, while not connected yet.
  virtual HRESULT AcceptConnection(const AM_MEDIA_TYPE&) {
    return connector_ != nullptr ? VFW_E_ALREADY_CONNECTED : S_OK;
  }
  // Asked on every query for IMemInputPin: false hides it.
  virtual bool OffersMemInput() { return true; }
  // What QueryDirection answers.
  virtual PIN_DIRECTION Direction() { return PINDIR_INPUT; }

 private:
  const WCHAR* const name_;             // reported by QueryPinInfo
  IPin* connector_ = nullptr;           // the connected output pin, one reference
  IMemAllocator* allocator_ = nullptr;  // the allocator notified, one reference
};

}  // namespace test_support
