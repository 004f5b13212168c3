// MemoryAllocator: the framework's memory allocator, a fixed pool of samples in ordinary
// memory. An output pin agrees it with the input pin downstream when that pin offers
// no allocator of its own; an input pin may offer one as its own (the host's sink does).
//
// Threads and locks: every operation may come from any thread. One SlimLock guards the
// properties, the commit state and the pool; GetBuffer waits for a free sample on a
// condition variable under it. Neither is a kernel object: a handoff makes no system
// call unless a thread has to sleep, and under Wine none is a round trip to its server.
//
// Properties: cbAlign must be a power of two (else VFW_E_BADALIGN); negative counts or
// sizes are refused with E_INVALIDARG; 0 buffers or 0 bytes are granted as 1. Otherwise
// the grant is the request itself, except that an allocator created with a minimum count
// grants at least that many buffers (the caller reads the grant from actual): a sink that
// holds samples for a while offers one so that the source still has buffers to fill.
// They can change only while decommitted with every sample back (else
// VFW_E_ALREADY_COMMITTED, VFW_E_BUFFERS_OUTSTANDING).
//
// The pool: Commit allocates it in one block (E_OUTOFMEMORY beyond kMaxPoolBytes), each
// buffer aligned as asked with its prefix before it. GetBuffer hands out a free sample
// with one reference, and the sample holds one on the allocator until it is back;
// without a free sample it waits, or fails with VFW_E_TIMEOUT under AM_GBF_NOWAIT. A
// sample's last Release, or ReleaseBuffer (whatever references are left), gives it back
// with every property reset. Decommit fails the waiting and every later GetBuffer with
// VFW_E_NOT_COMMITTED until the next Commit, and frees the pool once every sample is
// back; a Commit before that takes the pool back into service. GetBuffer ignores its
// time arguments.
//
// Lifetime: born with its creator's reference, deleted by the last Release. Not
// aggregatable. It counts in ActiveObjectCount: its code is the module's, and a
// downstream pin may hold it after the filter that made it has gone.
#pragma once

#include <cstdint>

#include "framework/com_object.h"
#include "framework/media_sample.h"
#include "framework/single_interface_object.h"
#include "platform/platform.h"

class MemoryAllocator final : public SingleInterfaceObject<IMemAllocator, IID_IMemAllocator>,
                              public CountedObject {
 public:
  // The largest block, buffers with their prefixes and alignment slack, Commit allocates.
  static constexpr std::uint64_t kMaxPoolBytes = std::uint64_t{1} << 30;

  // A new allocator with one reference, the caller's; E_OUTOFMEMORY. It grants at least
  // minimum_buffers buffers whatever count is asked (0: the count asked).
  static HRESULT Create(IMemAllocator** allocator, LONG minimum_buffers = 0);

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
  friend class MediaSample;

  explicit MemoryAllocator(LONG minimum_buffers);
  ~MemoryAllocator() override;

  // A sample's last Release: takes it back, then drops the reference it held.
  void PutBack(MediaSample* sample);
  // Takes back a sample that is out: resets it, pools it, frees the pool when a
  // Decommit waits for it.
  void ReturnLocked(MediaSample* sample);
  // The pool's sample at that address, or null.
  MediaSample* FindLocked(IMediaSample* sample);
  HRESULT AllocatePoolLocked();
  void FreePoolLocked();

  const LONG minimum_buffers_;               // the fewest buffers SetProperties grants
  platform::SlimLock lock_;                  // guards every field below
  platform::ConditionVariable sample_back_;  // woken when a sample is back and on Decommit
  ALLOCATOR_PROPERTIES props_;               // the granted properties; zeros until set
  bool props_set_;                           // SetProperties has granted once
  bool committed_;                           // between Commit and Decommit
  ULONG decommits_;                          // Decommit calls so far: a waiter fails when it changes
  MediaSample* samples_;                     // the pool (props_.cBuffers samples), or null
  BYTE* block_;                              // the memory of every buffer in the pool, or null
  MediaSample* free_;                        // the first free sample (a list through next_free_), or null
  LONG outstanding_;                         // samples handed out and not yet back
};
