/*
 * A pin's media types are handed out by index, each as a task memory record that the caller must
 * free. The enumerator remembers the pin's type version and refuses to go on once the pin reports
 * another, until Reset takes the new version and starts again at index 0. It holds a reference
 * through the pin's interface for its whole life, so the pin can be asked at any time.
 */
#include "framework/media_type_enumerator.h"

#include <new>

#include "framework/com_object.h"
#include "framework/media_type.h"
#include "framework/pin_base.h"

MediaTypeEnumerator::MediaTypeEnumerator(PinBase* pin, const MediaTypeEnumerator* copy)
    : pin_(pin), position_(0), version_(0) {
  pin_->PinInterface()->AddRef();
  // A clone takes over the original's version rather than the pin's current one, so both go out of
  // sync together.
  if (copy != nullptr) {
    position_ = copy->position_;
    version_ = copy->version_;
  } else {
    version_ = pin_->MediaTypeVersion();
  }
}

MediaTypeEnumerator::~MediaTypeEnumerator() { pin_->PinInterface()->Release(); }

HRESULT STDMETHODCALLTYPE MediaTypeEnumerator::Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) {
  if (types == nullptr) return E_POINTER;
  if (pin_->MediaTypeVersion() != version_) return VFW_E_ENUM_OUT_OF_SYNC;
  if (fetched != nullptr) {
    *fetched = 0;
  } else if (count > 1) {
    return E_INVALIDARG;
  }

  ULONG done = 0;
  while (done < count) {
    MediaType type;
    LONG index = position_++;
    // Anything but S_OK counts as the end of the list, including success codes such as S_FALSE.
    if (pin_->GetMediaTypeAt(index, &type) != S_OK) break;
    AM_MEDIA_TYPE* record = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    types[done] = record;
    if (record == nullptr) break;
    // The format block and the pUnk reference pass to the caller with the record.
    *record = type;
    type.pUnk = nullptr;
    type.cbFormat = 0;
    type.pbFormat = nullptr;
    ++done;
  }
  if (fetched != nullptr) *fetched = done;
  return done == count ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE MediaTypeEnumerator::Skip(ULONG count) {
  if (count == 0) return S_OK;
  if (pin_->MediaTypeVersion() != version_) return VFW_E_ENUM_OUT_OF_SYNC;
  // The position moves even when it passes the end. From position 1, skipping 2 gives 3 and probes
  // index 2, the last type skipped; S_FALSE means there is none.
  position_ += static_cast<LONG>(count);
  MediaType probe;
  return pin_->GetMediaTypeAt(position_ - 1, &probe) == S_OK ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE MediaTypeEnumerator::Reset() {
  position_ = 0;
  version_ = pin_->MediaTypeVersion();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaTypeEnumerator::Clone(IEnumMediaTypes** enumerator) {
  if (enumerator == nullptr) return E_POINTER;
  *enumerator = nullptr;
  if (pin_->MediaTypeVersion() != version_) return VFW_E_ENUM_OUT_OF_SYNC;
  *enumerator = new (std::nothrow) MediaTypeEnumerator(pin_, this);
  return *enumerator == nullptr ? E_OUTOFMEMORY : S_OK;
}
