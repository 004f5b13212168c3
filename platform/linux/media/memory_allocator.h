// The memory allocator (CLSID_MemoryAllocator): a fixed pool of samples in ordinary
// memory, shared by an output pin and the input pin it delivers to.
//
// Properties: cbAlign must be a power of two (else VFW_E_BADALIGN); negative counts or
// sizes are refused with E_INVALIDARG; a request of 0 buffers or 0 bytes is granted as
// 1. The actual properties are exactly the request after that: cbBuffer is not rounded.
// A pool of more than kMaxPoolBytes fails Commit with E_OUTOFMEMORY.
//
// Samples: GetBuffer hands out a sample with one reference and one reference on the
// allocator; its last Release puts it back into the pool, with every property reset
// (times, flags, media type, and an actual data length of 0). Decommit fails every
// waiting and later GetBuffer with VFW_E_NOT_COMMITTED until the next Commit, and
// frees the memory as soon as every sample is back; a Commit before that takes the
// outstanding samples back into service instead of allocating again. ReleaseBuffer
// takes back a sample of this pool that is out, whatever references are left on it,
// and refuses any other with E_INVALIDARG. GetBuffer ignores its time arguments.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "com/com_class.h"
#include "media/media_sample.h"
#include "platform/dshow.h"

namespace platform {
namespace media {

class MemoryAllocator final : public ComClass<Implements<IMemAllocator, IID_IMemAllocator>> {
 public:
  // The largest pool, buffers with prefix and alignment slack, that Commit allocates.
  static constexpr std::uint64_t kMaxPoolBytes = std::uint64_t{1} << 30;

  // The built-in class's creation function; no aggregation.
  static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv);

  // Takes back a sample whose last reference was released.
  void ReturnSample(MediaSample* sample);

  // IMemAllocator
  HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request,
                                          ALLOCATOR_PROPERTIES* actual) override;
  HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* props) override;
  HRESULT STDMETHODCALLTYPE Commit() override;
  HRESULT STDMETHODCALLTYPE Decommit() override;
  HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                                      DWORD flags) override;
  HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* sample) override;

 private:
  using SampleList = std::vector<std::unique_ptr<MediaSample>>;

  MemoryAllocator() = default;
  ~MemoryAllocator() override = default;
  HRESULT AllocateLocked();
  // Pools a returned sample; the whole pool moves to doomed when a Decommit waits for it.
  void PutBackLocked(MediaSample* sample, SampleList* doomed);

  std::mutex mutex_;                     // guards everything below
  std::condition_variable sample_back_;  // signalled when a sample returns or on Decommit
  ALLOCATOR_PROPERTIES props_{};         // the granted properties
  bool props_set_ = false;               // SetProperties has succeeded once
  bool committed_ = false;               // between Commit and Decommit
  std::uint64_t decommits_ = 0;          // Decommit calls so far: a waiter fails when it changes
  SampleList samples_;                   // every sample of the pool, pooled or out
  std::vector<MediaSample*> free_;       // the pooled samples
  LONG outstanding_ = 0;                 // samples handed out and not yet returned
};

}  // namespace media
}  // namespace platform
