/*
 * Each sample lends one buffer of a MemoryAllocator's pool to a caller, along with the times,
 * flags and media type that describe its content. Attach ties it to its buffer when the pool is
 * built, and HandOut starts a loan with one reference. The final Release sends it back through
 * PutBack, whose Reset empties it for the next loan. Times sit beside flags that say whether they
 * are set, and the getters read them only then.
 */
#include "framework/media_sample.h"

#include "framework/com_object.h"
#include "framework/media_type.h"
#include "framework/memory_allocator.h"

namespace {

// A deep copy of the type in task memory; null when memory runs out.
AM_MEDIA_TYPE* TaskCopy(const AM_MEDIA_TYPE* type) {
  auto* copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (copy == nullptr) return nullptr;
  // The record comes from CoTaskMemAlloc because DestroyTaskMediaType, or the caller who receives
  // it, gives it back with CoTaskMemFree.
  if (FAILED(DeepCopyMediaType(copy, type))) {
    // A failed copy holds neither a format block nor a reference.
    CoTaskMemFree(copy);
    return nullptr;
  }
  return copy;
}

}  // namespace

MediaSample::MediaSample() = default;

MediaSample::~MediaSample() { DestroyTaskMediaType(type_); }

void MediaSample::Attach(MemoryAllocator* owner, BYTE* data, LONG size) {
  owner_ = owner;
  data_ = data;
  size_ = size;
}

// The count is set, not raised: GetBuffer calls this under the allocator's lock, before the caller
// has the pointer.
void MediaSample::HandOut() {
  references_ = 1;
  out_ = true;
}

// Owner, buffer and size survive, since Attach runs only when the pool is built. Old time values
// stay in their fields, hidden while their flags are false.
void MediaSample::Reset() {
  references_ = 0;
  out_ = false;
  actual_ = 0;
  time_set_ = false;
  end_set_ = false;
  media_time_set_ = false;
  sync_point_ = false;
  preroll_ = false;
  discontinuity_ = false;
  DestroyTaskMediaType(type_);
  type_ = nullptr;
}

HRESULT STDMETHODCALLTYPE MediaSample::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualIID(riid, IID_IMediaSample) || IsEqualIID(riid, IID_IUnknown)) {
    return HandOutInterface(static_cast<IMediaSample*>(this), ppv);
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE MediaSample::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&references_));
}

// A count of zero recycles the sample instead of deleting it, because it is an element of the
// allocator's array.
ULONG STDMETHODCALLTYPE MediaSample::Release() {
  LONG count = InterlockedDecrement(&references_);
  // Nothing of the sample is touched after this: once back, the pool may be freed.
  if (count == 0) owner_->PutBack(this);
  return static_cast<ULONG>(count);
}

HRESULT STDMETHODCALLTYPE MediaSample::GetPointer(BYTE** buffer) {
  if (buffer == nullptr) return E_POINTER;
  *buffer = data_;
  return S_OK;
}

LONG STDMETHODCALLTYPE MediaSample::GetSize() { return size_; }

HRESULT STDMETHODCALLTYPE MediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
  if (start == nullptr || end == nullptr) return E_POINTER;
  if (!time_set_) return VFW_E_SAMPLE_TIME_NOT_SET;
  *start = start_;
  // A start of 100 without an end reads back as 100 to 101, and the success code tells the caller
  // that the end was not set.
  if (!end_set_) {
    *end = start_ + 1;
    return VFW_S_NO_STOP_TIME;
  }
  *end = end_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
  // No start clears both; a start alone leaves the end unset.
  time_set_ = start != nullptr;
  end_set_ = time_set_ && end != nullptr;
  if (time_set_) start_ = *start;
  if (end_set_) end_ = *end;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaSample::IsSyncPoint() { return sync_point_ ? S_OK : S_FALSE; }

HRESULT STDMETHODCALLTYPE MediaSample::SetSyncPoint(BOOL sync_point) {
  sync_point_ = sync_point != FALSE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaSample::IsPreroll() { return preroll_ ? S_OK : S_FALSE; }

HRESULT STDMETHODCALLTYPE MediaSample::SetPreroll(BOOL preroll) {
  preroll_ = preroll != FALSE;
  return S_OK;
}

LONG STDMETHODCALLTYPE MediaSample::GetActualDataLength() { return actual_; }

HRESULT STDMETHODCALLTYPE MediaSample::SetActualDataLength(LONG length) {
  // A completely full buffer is allowed: with size_ at 1024, a length of 1024 passes, while 1025
  // is refused and leaves the old length.
  if (length < 0 || length > size_) return VFW_E_BUFFER_OVERFLOW;
  actual_ = length;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaSample::GetMediaType(AM_MEDIA_TYPE** type) {
  if (type == nullptr) return E_POINTER;
  *type = nullptr;
  // S_FALSE with a null pointer means that no type is attached. Otherwise the caller owns the copy
  // and must free its contents as well as the record.
  if (type_ == nullptr) return S_FALSE;
  *type = TaskCopy(type_);
  return *type != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE MediaSample::SetMediaType(AM_MEDIA_TYPE* type) {
  AM_MEDIA_TYPE* copy = nullptr;
  if (type != nullptr) {
    copy = TaskCopy(type);
    if (copy == nullptr) return E_OUTOFMEMORY;
  }
  // The old type goes only after the copy has succeeded, so running out of memory leaves the
  // sample as it was.
  DestroyTaskMediaType(type_);
  type_ = copy;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaSample::IsDiscontinuity() { return discontinuity_ ? S_OK : S_FALSE; }

HRESULT STDMETHODCALLTYPE MediaSample::SetDiscontinuity(BOOL discontinuity) {
  discontinuity_ = discontinuity != FALSE;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaSample::GetMediaTime(LONGLONG* start, LONGLONG* end) {
  if (start == nullptr || end == nullptr) return E_POINTER;
  if (!media_time_set_) return VFW_E_MEDIA_TIME_NOT_SET;
  *start = media_start_;
  *end = media_end_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MediaSample::SetMediaTime(LONGLONG* start, LONGLONG* end) {
  // No start clears the media times; a start needs its end.
  if (start == nullptr) {
    media_time_set_ = false;
    return S_OK;
  }
  // Tested before anything is stored, so a refused call keeps the earlier media times.
  if (end == nullptr) return E_POINTER;
  media_start_ = *start;
  media_end_ = *end;
  media_time_set_ = true;
  return S_OK;
}
