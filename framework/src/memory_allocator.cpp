/*
 * A fixed pool of equally sized, aligned buffers is handed out as samples and taken back for
 * reuse. SetProperties must come before Commit, which builds the pool, and GetBuffer then pops
 * samples from a free list or waits for one. Decommit stops the handing out, but the memory lives
 * until the last outstanding sample returns. The lock guards the list, the counts and the commit
 * state, and each sample out keeps a reference on the allocator.
 */
#include "framework/memory_allocator.h"

#include <new>

MemoryAllocator::MemoryAllocator(LONG minimum_buffers)
    : minimum_buffers_(minimum_buffers),
      props_{0, 0, 0, 0},
      props_set_(false),
      committed_(false),
      decommits_(0),
      samples_(nullptr),
      block_(nullptr),
      free_(nullptr),
      outstanding_(0) {}

// Every sample is back: each one out holds a reference.
MemoryAllocator::~MemoryAllocator() { FreePoolLocked(); }

HRESULT MemoryAllocator::Create(IMemAllocator** allocator, LONG minimum_buffers) {
  if (allocator == nullptr) return E_POINTER;
  *allocator = new (std::nothrow) MemoryAllocator(minimum_buffers);
  return *allocator != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE MemoryAllocator::SetProperties(ALLOCATOR_PROPERTIES* request,
                                                         ALLOCATOR_PROPERTIES* actual) {
  if (request == nullptr || actual == nullptr) return E_POINTER;
  platform::AutoSlimLock hold(&lock_);
  if (committed_) return VFW_E_ALREADY_COMMITTED;
  // A pool can outlive Decommit while samples are out, and FindLocked uses cBuffers as its bound,
  // so the properties must not change until it is freed.
  if (outstanding_ != 0) return VFW_E_BUFFERS_OUTSTANDING;
  const LONG align = request->cbAlign;
  // Only powers of two pass, as the address mask in AllocatePoolLocked needs: 16 & 15 is 0, while
  // 12 & 11 is 8 and is refused.
  if (align <= 0 || (align & (align - 1)) != 0) return VFW_E_BADALIGN;
  if (request->cBuffers < 0 || request->cbBuffer < 0 || request->cbPrefix < 0) return E_INVALIDARG;
  props_ = *request;
  // The caller learns of these raised values through actual. At least one buffer of at least one
  // byte always results.
  if (props_.cBuffers < minimum_buffers_) props_.cBuffers = minimum_buffers_;
  if (props_.cBuffers == 0) props_.cBuffers = 1;
  if (props_.cbBuffer == 0) props_.cbBuffer = 1;
  props_set_ = true;
  *actual = props_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MemoryAllocator::GetProperties(ALLOCATOR_PROPERTIES* props) {
  if (props == nullptr) return E_POINTER;
  platform::AutoSlimLock hold(&lock_);
  *props = props_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MemoryAllocator::Commit() {
  platform::AutoSlimLock hold(&lock_);
  if (!props_set_) return VFW_E_SIZENOTSET;
  if (committed_) return S_OK;
  // A pool still there waits for samples that are out: it serves again as it is.
  if (samples_ == nullptr) {
    HRESULT hr = AllocatePoolLocked();
    if (FAILED(hr)) return hr;
  }
  committed_ = true;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MemoryAllocator::Decommit() {
  {
    platform::AutoSlimLock hold(&lock_);
    if (!committed_) return S_OK;
    committed_ = false;
    // Counted so that a thread waiting in GetBuffer notices this call even if committed_ is true
    // again when it wakes.
    ++decommits_;
    if (outstanding_ == 0) FreePoolLocked();
  }
  // All waiters must wake, since each has to give up with VFW_E_NOT_COMMITTED.
  sample_back_.WakeAll();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MemoryAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME* /*start*/,
                                                     REFERENCE_TIME* /*end*/, DWORD flags) {
  if (sample == nullptr) return E_POINTER;
  *sample = nullptr;
  platform::AutoSlimLock hold(&lock_);
  // A Decommit while this waits ends the wait, even when a Commit follows at once.
  const ULONG decommits = decommits_;
  // A loop, because another thread may take the returned sample before the woken one gets the
  // lock.
  while (committed_ && free_ == nullptr) {
    if ((flags & AM_GBF_NOWAIT) != 0) return VFW_E_TIMEOUT;
    sample_back_.Wait(&lock_);
    if (decommits_ != decommits) break;
  }
  if (!committed_ || decommits_ != decommits) return VFW_E_NOT_COMMITTED;
  MediaSample* taken = free_;
  free_ = taken->next_free_;
  taken->next_free_ = nullptr;
  taken->HandOut();
  ++outstanding_;
  InterlockedIncrement(&references_);  // the sample's, until it is back
  *sample = taken;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE MemoryAllocator::ReleaseBuffer(IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  {
    platform::AutoSlimLock hold(&lock_);
    MediaSample* own = FindLocked(sample);
    // The out_ flag refuses a sample that already lies in the free list; linking it twice would
    // corrupt the list and the count.
    if (own == nullptr || !own->out_) return E_INVALIDARG;
    ReturnLocked(own);
  }
  sample_back_.WakeOne();
  // Gives up the reference that GetBuffer took for this sample.
  Release();
  return S_OK;
}

void MemoryAllocator::PutBack(MediaSample* sample) {
  {
    platform::AutoSlimLock hold(&lock_);
    ReturnLocked(sample);
  }
  // Outside the lock: the waiter woken need not wait for it. The reference below keeps
  // the allocator alive until here.
  sample_back_.WakeOne();
  Release();
}

// The caller must hold the lock and must not touch the sample afterwards: the last one back after
// a Decommit frees the array it lives in.
void MemoryAllocator::ReturnLocked(MediaSample* sample) {
  sample->Reset();
  sample->next_free_ = free_;
  free_ = sample;
  --outstanding_;
  if (!committed_ && outstanding_ == 0) FreePoolLocked();
}

MediaSample* MemoryAllocator::FindLocked(IMediaSample* sample) {
  if (samples_ == nullptr) return nullptr;
  // By address: anything else (another pool's sample, a foreign object) is not ours.
  const auto first = reinterpret_cast<std::uintptr_t>(samples_);
  const auto address = reinterpret_cast<std::uintptr_t>(sample);
  // Unsigned arithmetic wraps for an address below the array, which the comparison with first then
  // rejects.
  const std::uintptr_t offset = address - first;
  const std::uintptr_t index = offset / sizeof(MediaSample);
  if (address < first || index >= static_cast<std::uintptr_t>(props_.cBuffers)) return nullptr;
  MediaSample* candidate = &samples_[index];
  // The division rounds down, so a pointer into the middle of a sample needs this exact test. With
  // 64-byte samples, offset 130 gives index 2, but that sample starts at 128.
  return static_cast<IMediaSample*>(candidate) == sample ? candidate : nullptr;
}

HRESULT MemoryAllocator::AllocatePoolLocked() {
  const std::uint64_t align = static_cast<std::uint64_t>(props_.cbAlign);
  const std::uint64_t prefix = static_cast<std::uint64_t>(props_.cbPrefix);
  const std::uint64_t count = static_cast<std::uint64_t>(props_.cBuffers);
  // Each prefix and buffer takes a whole number of alignment units, so that every
  // buffer is aligned when the first is.
  const std::uint64_t stride =
      (prefix + static_cast<std::uint64_t>(props_.cbBuffer) + align - 1) / align * align;
  // With alignment 16, prefix 4, buffer 100 and three buffers, the stride is 119 / 16 * 16 = 112
  // and the total 3 * 112 + 15 = 351. The extra 15 bytes leave room to move the first buffer up to
  // an aligned address.
  const std::uint64_t bytes = count * stride + align - 1;
  if (bytes > kMaxPoolBytes) return E_OUTOFMEMORY;
  block_ = new (std::nothrow) BYTE[static_cast<size_t>(bytes)];
  samples_ = new (std::nothrow) MediaSample[static_cast<size_t>(count)];
  if (block_ == nullptr || samples_ == nullptr) {
    // Either allocation may have succeeded alone; deleting the null one does nothing.
    FreePoolLocked();
    return E_OUTOFMEMORY;
  }
  const std::uintptr_t first =
      (reinterpret_cast<std::uintptr_t>(block_) + static_cast<std::uintptr_t>(prefix + align - 1)) &
      ~static_cast<std::uintptr_t>(align - 1);
  // Pooled in order, the first sample on top.
  for (std::uint64_t i = count; i-- > 0;) {
    // Continuing the example, a block at 0x1004 puts the buffers at 0x1010, 0x1080 and 0x10F0,
    // with the first prefix starting at 0x100C.
    MediaSample* sample = &samples_[i];
    sample->Attach(this, reinterpret_cast<BYTE*>(first + static_cast<std::uintptr_t>(i * stride)),
                   props_.cbBuffer);
    sample->next_free_ = free_;
    free_ = sample;
  }
  return S_OK;
}

// Callers make sure that no sample is out. Clearing the pointers lets the next Commit see that it
// must build a new pool.
void MemoryAllocator::FreePoolLocked() {
  delete[] samples_;
  delete[] block_;
  samples_ = nullptr;
  block_ = nullptr;
  free_ = nullptr;
}
