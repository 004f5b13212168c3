// The filter's state machine and how each change reaches the connected pins.
#include "framework/filter_base.h"
#include "framework/pin_base.h"

HRESULT STDMETHODCALLTYPE FilterBase::Stop() {
  platform::AutoLock hold(lock_);
  HRESULT result = S_OK;
  if (state_.load() != State_Stopped) {
    LONG count = PinCount();
    for (LONG i = 0; i < count; ++i) {
      PinBase* pin = PinAt(i);
      if (pin == nullptr || !pin->IsConnected()) continue;
      // Every pin is stopped even after one fails; the first failure is reported.
      HRESULT hr = pin->Deactivate();
      if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
  }
  // The filter counts as stopped even when a pin failed to deactivate.
  state_ = State_Stopped;
  return result;
}

HRESULT STDMETHODCALLTYPE FilterBase::Pause() {
  platform::AutoLock hold(lock_);
  // Pins are activated only on the way out of Stopped; from Running, just the state changes.
  if (state_.load() == State_Stopped) {
    LONG count = PinCount();
    for (LONG i = 0; i < count; ++i) {
      PinBase* pin = PinAt(i);
      if (pin == nullptr || !pin->IsConnected()) continue;
      HRESULT hr = pin->Activate();
      if (FAILED(hr)) return hr;
    }
  }
  state_ = State_Paused;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FilterBase::Run(REFERENCE_TIME start) {
  platform::AutoLock hold(lock_);
  // Recorded before the pins are told, so that CurrentStreamTime already counts from the new start
  // inside StartRunning.
  start_time_ = start;
  if (state_.load() == State_Stopped) {
    // Pause takes the state lock again on the same thread, which a critical section allows.
    // Connected pins thus get Activate first and StartRunning afterwards.
    HRESULT hr = static_cast<IBaseFilter*>(this)->Pause();
    if (FAILED(hr)) return hr;
  }
  // A filter that is already running takes the new start time, but its pins are not told.
  if (state_.load() != State_Running) {
    LONG count = PinCount();
    for (LONG i = 0; i < count; ++i) {
      PinBase* pin = PinAt(i);
      if (pin == nullptr || !pin->IsConnected()) continue;
      HRESULT hr = pin->StartRunning(start);
      if (FAILED(hr)) return hr;
    }
  }
  state_ = State_Running;
  return S_OK;
}
