// MediaTypeEnumerator: IEnumMediaTypes over a PinBase's own media types, reached
// through the pin's GetMediaTypeAt. It takes a snapshot of the pin's media-type version
// when created or reset; a changed version makes Next, Skip and Clone fail with
// VFW_E_ENUM_OUT_OF_SYNC until Reset. Each type handed out is a task-allocated record
// that the caller disposes of with DestroyTaskMediaType.
//
// A free-standing COM object: not aggregatable, not counted in ActiveObjectCount, born
// with one reference (its creator's). It holds one reference on the pin, which lands on
// the pin's filter. No lock of its own.
#pragma once

#include "framework/single_interface_object.h"
#include "platform/platform.h"

class PinBase;

class MediaTypeEnumerator : public SingleInterfaceObject<IEnumMediaTypes, IID_IEnumMediaTypes> {
 public:
  // copy: an enumerator whose position and version are taken, or null.
  MediaTypeEnumerator(PinBase* pin, const MediaTypeEnumerator* copy);

  HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** enumerator) override;
  ~MediaTypeEnumerator() override;

  MediaTypeEnumerator(const MediaTypeEnumerator&) = delete;
  MediaTypeEnumerator& operator=(const MediaTypeEnumerator&) = delete;

 private:
  PinBase* const pin_;  // the pin walked, one reference through its IPin
  LONG position_;       // position of the next type to ask for
  LONG version_;        // snapshot of the pin's MediaTypeVersion
};
