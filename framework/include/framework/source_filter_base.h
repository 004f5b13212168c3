// SourceFilterBase: a FilterBase whose pins are stream pins (StreamPinBase), kept in an
// array in the order they were added. It owns the filter's state lock, the one
// critical section that serialises the filter and its pins, and gives pins their
// textual identifiers: a pin's identifier is its index plus one, in decimal ("1" for
// the first pin), at most three digits, so a filter holds at most 999 pins.
//
// The pins belong to the filter: each enters the array when it is constructed and
// leaves it when it is destroyed; the filter's destructor deletes the pins that remain,
// last first. A filter destroyed while paused or running first stops its pins, as Stop
// would, so no worker thread outlives it. A derived filter whose pins use resources
// that its own destructor frees should call Stop() at the start of that destructor.
#pragma once

#include "framework/filter_base.h"
#include "platform/platform.h"

class StreamPinBase;

class SourceFilterBase : public FilterBase {
 public:
  // The largest number of pins a filter holds: identifiers have three digits.
  static constexpr LONG kMaxPins = 999;

  SourceFilterBase(IUnknown* outer, REFCLSID clsid);
  ~SourceFilterBase() override;

  // Under the state lock.
  LONG PinCount() override;
  PinBase* PinAt(LONG index) override;

  // IBaseFilter: the pin whose identifier is the given text. E_POINTER for a null out
  // pointer or a null identifier; VFW_E_NOT_FOUND (and null stored) when no pin has it.
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;

  // Appends a pin, growing the array by one, under the state lock. E_OUTOFMEMORY when
  // the array cannot grow and E_FAIL when the filter already holds kMaxPins pins; the
  // array is then unchanged.
  HRESULT AddStreamPin(StreamPinBase* pin);
  // Takes the pin out of the array (no lock); S_FALSE when it is not there.
  HRESULT RemoveStreamPin(StreamPinBase* pin);
  // The index of the pin whose IPin is the given pointer, or -1. No lock.
  LONG PinIndexOf(IPin* pin);

 private:
  LONG pin_count_;                        // entries in use in pins_
  StreamPinBase** pins_;                  // the pins in the order added, ordinary allocator; no nulls
  platform::CriticalSection state_lock_;  // the filter's state lock
};
