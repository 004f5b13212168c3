#include "framework/source_filter_base.h"

#include <new>

#include "framework/stream_pin_base.h"

SourceFilterBase::SourceFilterBase(IUnknown* outer, REFCLSID clsid)
    : FilterBase(outer, &state_lock_, clsid), pin_count_(0), pins_(nullptr) {}

SourceFilterBase::~SourceFilterBase() {
  // A filter released while paused or running stops its pins first, so that no worker
  // thread outlives it and no pin destructor waits for a thread that still streams.
  if (!IsStopped()) static_cast<IBaseFilter*>(this)->Stop();
  for (LONG i = 0; i < pin_count_; ++i) pins_[i]->EndWorker();
  // Each stream pin's destructor takes itself out of the array, lowering the count.
  while (pin_count_ != 0) {
    LONG before = pin_count_;
    delete pins_[pin_count_ - 1];
    if (pin_count_ == before) {
      // A pin that did not take itself out; never delete it twice.
      --pin_count_;
    }
  }
  delete[] pins_;
  pins_ = nullptr;
}

LONG SourceFilterBase::PinCount() {
  platform::AutoLock hold(&state_lock_);
  return pin_count_;
}

PinBase* SourceFilterBase::PinAt(LONG index) {
  platform::AutoLock hold(&state_lock_);
  if (index < 0 || index >= pin_count_) return nullptr;
  return pins_[index];
}

HRESULT SourceFilterBase::AddStreamPin(StreamPinBase* pin) {
  platform::AutoLock hold(&state_lock_);
  if (pin_count_ >= kMaxPins) return E_FAIL;
  StreamPinBase** grown = new (std::nothrow) StreamPinBase*[pin_count_ + 1];
  if (grown == nullptr) return E_OUTOFMEMORY;
  for (LONG i = 0; i < pin_count_; ++i) grown[i] = pins_[i];
  grown[pin_count_] = pin;
  delete[] pins_;
  pins_ = grown;
  ++pin_count_;
  return S_OK;
}

HRESULT SourceFilterBase::RemoveStreamPin(StreamPinBase* pin) {
  for (LONG i = 0; i < pin_count_; ++i) {
    if (pins_[i] != pin) continue;
    if (pin_count_ == 1) {
      delete[] pins_;
      pins_ = nullptr;
      pin_count_ = 0;
      return S_OK;
    }
    for (LONG j = i + 1; j < pin_count_; ++j) pins_[j - 1] = pins_[j];
    --pin_count_;
    return S_OK;
  }
  return S_FALSE;
}

LONG SourceFilterBase::PinIndexOf(IPin* pin) {
  for (LONG i = 0; i < pin_count_; ++i) {
    if (static_cast<IPin*>(pins_[i]) == pin) return i;
  }
  return -1;
}

HRESULT STDMETHODCALLTYPE SourceFilterBase::FindPin(LPCWSTR id, IPin** pin) {
  if (pin == nullptr) return E_POINTER;
  if (id == nullptr) {
    *pin = nullptr;
    return E_POINTER;
  }
  PinBase* found = PinAt(_wtoi(id) - 1);
  if (found == nullptr) {
    *pin = nullptr;
    return VFW_E_NOT_FOUND;
  }
  *pin = found->PinInterface();
  (*pin)->AddRef();
  return S_OK;
}
