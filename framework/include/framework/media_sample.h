// MediaSample: one buffer of a MemoryAllocator's pool with the properties a sample
// carries downstream (time stamps, media times, flags, a media type, the length of its
// data).
//
// Threads and locks: no lock of its own. A sample is used by one thread at a time, the
// one it was handed to; its reference count is interlocked. Its allocator owns it:
// the count only tells when the user is done with it (0 while pooled, 1 when handed
// out), and the last Release gives it back to the allocator (MemoryAllocator::PutBack),
// which resets it.
#pragma once

#include "platform/platform.h"

class MemoryAllocator;

class MediaSample final : public IMediaSample {
 public:
  MediaSample();
  ~MediaSample();
  MediaSample(const MediaSample&) = delete;
  MediaSample& operator=(const MediaSample&) = delete;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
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
  friend class MemoryAllocator;

  // Places the sample in its pool: size bytes at data, owned by the allocator.
  void Attach(MemoryAllocator* owner, BYTE* data, LONG size);
  // Handed out with one reference, the taker's.
  void HandOut();
  // Back in the pool: no references, and nothing of what a user set.
  void Reset();

  // Guarded by the allocator's lock: the pool's list of free samples runs through them.
  MediaSample* next_free_ = nullptr;  // the next free sample, or null
  bool out_ = false;                  // handed out and not yet back

  MemoryAllocator* owner_ = nullptr;  // the allocator whose pool holds the sample; no reference of its own
  BYTE* data_ = nullptr;              // the buffer, inside the allocator's block
  LONG size_ = 0;                     // bytes of the buffer
  LONG volatile references_ = 0;      // the user's references: 0 while pooled
  LONG actual_ = 0;                   // bytes of valid data at data_
  bool time_set_ = false;             // start_ is set
  bool end_set_ = false;              // end_ is set as well
  REFERENCE_TIME start_ = 0;          // stream time of the first byte or frame
  REFERENCE_TIME end_ = 0;            // stream time after the last
  bool media_time_set_ = false;       // media_start_ and media_end_ are set
  LONGLONG media_start_ = 0;          // media time of the start (a byte or frame position)
  LONGLONG media_end_ = 0;            // media time of the end
  bool sync_point_ = false;           // decoding may start here
  bool preroll_ = false;              // decoded but not to be rendered
  bool discontinuity_ = false;        // follows a break in the stream
  AM_MEDIA_TYPE* type_ = nullptr;     // a new media type from here on (task memory), or null
};
