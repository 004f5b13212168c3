// PinEnumerator: IEnumPins over a FilterBase's pins. It takes snapshots of the filter's
// pin version and pin count when created or reset; Next resynchronises by itself when
// the version has changed and passes over pins it has already handed out (kept in a
// PointerList), while Skip and Clone then fail with VFW_E_ENUM_OUT_OF_SYNC until Reset.
//
// A free-standing COM object: not aggregatable, not counted in ActiveObjectCount, born
// with one reference (its creator's). It holds one reference on the filter. It takes no
// lock of its own; one enumerator is not used by two threads at once.
#pragma once

#include "framework/pointer_list.h"
#include "framework/single_interface_object.h"
#include "platform/platform.h"

class FilterBase;

class PinEnumerator : public SingleInterfaceObject<IEnumPins, IID_IEnumPins> {
 public:
  // copy: an enumerator whose position, snapshots and handed-out pins are taken, or null.
  PinEnumerator(FilterBase* filter, const PinEnumerator* copy);

  HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumPins** enumerator) override;
  ~PinEnumerator() override;

  PinEnumerator(const PinEnumerator&) = delete;
  PinEnumerator& operator=(const PinEnumerator&) = delete;

 private:
  // New snapshots and position 0; the handed-out pins are kept.
  void Resync();

  FilterBase* const filter_;  // the filter walked, one reference through its IBaseFilter
  LONG position_;             // index of the next pin to look at
  LONG pin_count_;            // snapshot of the filter's PinCount
  LONG pin_version_;          // snapshot of the filter's PinVersion
  PointerList handed_out_;    // pins returned by Next since creation or Reset (no references)
};
