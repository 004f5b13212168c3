// A sample of the memory allocator: one buffer of the pool with its time stamps and
// flags. It is owned by its allocator; its reference count only tells when the user
// is done with it, and the last Release puts it back into the pool.
#pragma once

#include <memory>

#include "com/com_class.h"
#include "platform/dshow.h"

namespace platform {
namespace media {

class MemoryAllocator;

class MediaSample final : public ComClass<Implements<IMediaSample, IID_IMediaSample>> {
 public:
  // A buffer of size bytes whose data pointer is a multiple of align and has prefix
  // bytes before it. Valid() is false when the memory could not be allocated.
  MediaSample(MemoryAllocator* owner, LONG size, LONG align, LONG prefix);
  ~MediaSample() override;

  bool Valid() const { return data_ != nullptr; }
  MemoryAllocator* Owner() const { return owner_; }
  // Prepares a pooled sample to be handed out: one reference.
  void HandOut() { SetReferences(1); }
  // Drops the user's references of a sample given back through ReleaseBuffer.
  void HandBack() { SetReferences(0); }
  // Forgets everything a user set; done when the sample returns to the pool.
  void ResetProperties();

  // IMediaSample
  HRESULT STDMETHODCALLTYPE GetPointer(BYTE** buffer) override;
  LONG STDMETHODCALLTYPE GetSize() override;
  HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
  HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
  HRESULT STDMETHODCALLTYPE IsSyncPoint() override;
  HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL sync_point) override;
  HRESULT STDMETHODCALLTYPE IsPreroll() override;
  HRESULT STDMETHODCALLTYPE SetPreroll(BOOL preroll) override;
  LONG STDMETHODCALLTYPE GetActualDataLength() override;
  HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG length) override;
  HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** type) override;
  HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE IsDiscontinuity() override;
  HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL discontinuity) override;
  HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG* start, LONGLONG* end) override;
  HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG* start, LONGLONG* end) override;

 private:
  // The last Release puts the sample back into its allocator's pool.
  void LastReleased() override;

  MemoryAllocator* owner_;          // the allocator whose pool holds the sample (not referenced)
  std::unique_ptr<BYTE[]> memory_;  // prefix, alignment slack and buffer
  BYTE* data_ = nullptr;            // the aligned buffer inside memory_
  LONG size_;                       // usable bytes at data_
  LONG actual_ = 0;                 // bytes of valid data
  bool time_valid_ = false;         // start time set
  bool stop_valid_ = false;         // end time set as well
  REFERENCE_TIME start_ = 0;        // stream start time
  REFERENCE_TIME end_ = 0;          // stream end time
  bool media_time_valid_ = false;   // media times set
  LONGLONG media_start_ = 0;        // media start time
  LONGLONG media_end_ = 0;          // media end time
  bool sync_point_ = false;         // the sample is a sync point
  bool preroll_ = false;            // the sample is preroll, not to be rendered
  bool discontinuity_ = false;      // the sample follows a break in the stream
  AM_MEDIA_TYPE* type_ = nullptr;   // a change of media type carried by the sample, or null
};

}  // namespace media
}  // namespace platform
