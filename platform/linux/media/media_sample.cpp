// A sample of the memory allocator.
#include "media/media_sample.h"

#include <cstdint>
#include <new>

#include "media/media_type_copy.h"
#include "media/memory_allocator.h"

namespace platform {
namespace media {

// Keeps one aligned buffer with the times, flags and media type that travel with its data. The
// constructor makes the buffer once, and it is reused each time the allocator hands the sample
// out. Between uses the last release reaches LastReleased, which passes the sample to its
// allocator, and the allocator calls ResetProperties before pooling it. The setters record values
// beside validity flags, and the getters consult those flags first, so a value left from an
// earlier call is never reported. No lock is taken here.
MediaSample::MediaSample(MemoryAllocator* owner, LONG size, LONG align, LONG prefix)
    : ComClass(0), owner_(owner), size_(size) {
  // The buffer is placed as late as alignment allows, so that a write past its end
  // leaves the allocation as soon as possible.
  std::size_t total =
      static_cast<std::size_t>(prefix) + static_cast<std::size_t>(size) + static_cast<std::size_t>(align) - 1;
  memory_.reset(new (std::nothrow) BYTE[total]);
  // On failure data_ stays null, which is what Valid() reports; the allocator then drops the
  // sample.
  if (!memory_) return;
  std::uintptr_t latest = reinterpret_cast<std::uintptr_t>(memory_.get()) + total - size;
  // Rounding down moves the pointer back by at most align - 1 bytes, so the prefix always fits
  // before it. With prefix 4, size 100 and align 16, total is 119; for memory at address 1000 the
  // latest start is 1019, rounded to 1008, which leaves 8 bytes in front and ends at 1108, within
  // 1119.
  data_ = reinterpret_cast<BYTE*>(latest - latest % static_cast<std::uintptr_t>(align));
}

MediaSample::~MediaSample() { DeleteMediaType(type_); }

// The buffer's bytes, its address and its size stay as they are; only what describes the data is
// cleared.
void MediaSample::ResetProperties() {
  actual_ = 0;
  time_valid_ = stop_valid_ = media_time_valid_ = false;
  start_ = end_ = media_start_ = media_end_ = 0;
  sync_point_ = preroll_ = discontinuity_ = false;
  DeleteMediaType(type_);
  type_ = nullptr;
}

// The allocator may delete this sample: nothing of it is touched afterwards.
void MediaSample::LastReleased() { owner_->ReturnSample(this); }

HRESULT MediaSample::GetPointer(BYTE** buffer) {
  if (buffer == nullptr) return E_POINTER;
  *buffer = data_;
  return S_OK;
}

LONG MediaSample::GetSize() { return size_; }

HRESULT MediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
  if (start == nullptr || end == nullptr) return E_POINTER;
  // Neither output is written when no start time is set.
  if (!time_valid_) return VFW_E_SAMPLE_TIME_NOT_SET;
  *start = start_;
  if (!stop_valid_) {
    // Callers that always read both get a one-unit sample.
    *end = start_ + 1;
    return VFW_S_NO_STOP_TIME;
  }
  *end = end_;
  return S_OK;
}

// A null start clears both times, whatever end is. A start without an end leaves the old end_ in
// place but marks it invalid, so GetTime answers with its one-unit substitute.
HRESULT MediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
  if (start == nullptr) {
    time_valid_ = stop_valid_ = false;
    return S_OK;
  }
  start_ = *start;
  time_valid_ = true;
  stop_valid_ = end != nullptr;
  if (end != nullptr) end_ = *end;
  return S_OK;
}

HRESULT MediaSample::IsSyncPoint() { return sync_point_ ? S_OK : S_FALSE; }
HRESULT MediaSample::SetSyncPoint(BOOL sync_point) {
  sync_point_ = sync_point != FALSE;
  return S_OK;
}

HRESULT MediaSample::IsPreroll() { return preroll_ ? S_OK : S_FALSE; }
HRESULT MediaSample::SetPreroll(BOOL preroll) {
  preroll_ = preroll != FALSE;
  return S_OK;
}

HRESULT MediaSample::IsDiscontinuity() { return discontinuity_ ? S_OK : S_FALSE; }
HRESULT MediaSample::SetDiscontinuity(BOOL discontinuity) {
  discontinuity_ = discontinuity != FALSE;
  return S_OK;
}

LONG MediaSample::GetActualDataLength() { return actual_; }

HRESULT MediaSample::SetActualDataLength(LONG length) {
  // A refused length leaves the previous one in force; a length equal to size_ is accepted.
  if (length < 0 || length > size_) return VFW_E_BUFFER_OVERFLOW;
  actual_ = length;
  return S_OK;
}

HRESULT MediaSample::GetMediaType(AM_MEDIA_TYPE** type) {
  if (type == nullptr) return E_POINTER;
  *type = nullptr;
  if (type_ == nullptr) return S_FALSE;
  *type = CreateMediaTypeCopy(*type_);
  return *type != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT MediaSample::SetMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) {
    DeleteMediaType(type_);
    type_ = nullptr;
    return S_OK;
  }
  AM_MEDIA_TYPE* copy = CreateMediaTypeCopy(*type);
  if (copy == nullptr) return E_OUTOFMEMORY;
  // The old type goes only once the copy exists: running out of memory keeps the old type, and
  // passing in the stored record itself still works.
  DeleteMediaType(type_);
  type_ = copy;
  return S_OK;
}

HRESULT MediaSample::GetMediaTime(LONGLONG* start, LONGLONG* end) {
  if (start == nullptr || end == nullptr) return E_POINTER;
  if (!media_time_valid_) return VFW_E_MEDIA_TIME_NOT_SET;
  *start = media_start_;
  *end = media_end_;
  return S_OK;
}

HRESULT MediaSample::SetMediaTime(LONGLONG* start, LONGLONG* end) {
  if (start == nullptr) {
    media_time_valid_ = false;
    return S_OK;
  }
  // Unlike SetTime, a media time needs both ends; a missing end changes nothing.
  if (end == nullptr) return E_POINTER;
  media_start_ = *start;
  media_end_ = *end;
  media_time_valid_ = true;
  return S_OK;
}

}  // namespace media
}  // namespace platform
