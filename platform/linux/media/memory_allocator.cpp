// The memory allocator.
#include "media/memory_allocator.h"

#include <new>

#include "com/builtin_classes.h"

namespace platform {
namespace media {

// Runs a pool of samples through a cycle: SetProperties fixes the sizes, Commit builds the pool,
// GetBuffer takes samples out, and ReturnSample or ReleaseBuffer brings them back through
// PutBackLocked. One mutex guards the pool's state, and waiting GetBuffer calls sleep on its
// condition variable. Each sample that is out holds a reference on the allocator, so the allocator
// outlives its users' samples.
HRESULT MemoryAllocator::Create(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateUnaggregated(outer, riid, ppv, [] { return new (std::nothrow) MemoryAllocator(); });
}

HRESULT MemoryAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  if (request == nullptr || actual == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(mutex_);
  if (committed_) return VFW_E_ALREADY_COMMITTED;
  // A decommitted pool survives only while samples are out, so this check also ensures that a pool
  // reused by Commit still matches props_.
  if (outstanding_ > 0) return VFW_E_BUFFERS_OUTSTANDING;
  ALLOCATOR_PROPERTIES granted = *request;
  // A power of two shares no bit with the number below it: 16 & 15 is 0, while 24 & 23 is 16 and
  // is refused.
  if (granted.cbAlign <= 0 || (granted.cbAlign & (granted.cbAlign - 1)) != 0) return VFW_E_BADALIGN;
  if (granted.cBuffers < 0 || granted.cbBuffer < 0 || granted.cbPrefix < 0) return E_INVALIDARG;
  if (granted.cBuffers == 0) granted.cBuffers = 1;
  if (granted.cbBuffer == 0) granted.cbBuffer = 1;
  props_ = granted;
  props_set_ = true;
  *actual = granted;
  return S_OK;
}

HRESULT MemoryAllocator::GetProperties(ALLOCATOR_PROPERTIES* props) {
  if (props == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(mutex_);
  *props = props_;
  return S_OK;
}

HRESULT MemoryAllocator::AllocateLocked() {
  std::uint64_t per_sample =
      std::uint64_t(props_.cbPrefix) + std::uint64_t(props_.cbBuffer) + std::uint64_t(props_.cbAlign) - 1;
  // Dividing the limit avoids a product that could overflow. With 1048576 bytes per sample the
  // quotient is 1024, so 1024 buffers pass and 1025 fail.
  if (per_sample > kMaxPoolBytes || std::uint64_t(props_.cBuffers) > kMaxPoolBytes / per_sample) {
    return E_OUTOFMEMORY;
  }
  // The pool is built aside, so a failure part way frees what was made and leaves the members
  // untouched.
  SampleList samples;
  samples.reserve(props_.cBuffers);
  for (LONG i = 0; i < props_.cBuffers; ++i) {
    std::unique_ptr<MediaSample> sample(
        new (std::nothrow) MediaSample(this, props_.cbBuffer, props_.cbAlign, props_.cbPrefix));
    if (!sample || !sample->Valid()) return E_OUTOFMEMORY;
    samples.push_back(std::move(sample));
  }
  free_.clear();
  // These raw pointers stay valid when the list is moved, because only the owning pointers move,
  // not the samples.
  for (auto& sample : samples) free_.push_back(sample.get());
  samples_ = std::move(samples);
  return S_OK;
}

HRESULT MemoryAllocator::Commit() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!props_set_) return VFW_E_SIZENOTSET;
  if (committed_) return S_OK;
  // After a Decommit with samples still out, the pool still exists: reuse it.
  if (samples_.empty()) {
    HRESULT hr = AllocateLocked();
    if (FAILED(hr)) return hr;
  }
  committed_ = true;
  return S_OK;
}

HRESULT MemoryAllocator::Decommit() {
  // Declared outside the locked block so that the samples are destroyed after the mutex is
  // released.
  SampleList doomed;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!committed_) return S_OK;
    committed_ = false;
    // Waiters compare this count instead of committed_: if a Commit follows before a waiter wakes,
    // committed_ is true again, but the changed count still makes that waiter fail.
    ++decommits_;
    sample_back_.notify_all();
    if (outstanding_ == 0) {
      doomed = std::move(samples_);
      samples_.clear();
      free_.clear();
    }
  }
  return S_OK;
}

HRESULT MemoryAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD flags) {
  if (sample == nullptr) return E_POINTER;
  *sample = nullptr;
  std::unique_lock<std::mutex> hold(mutex_);
  if (!committed_) return VFW_E_NOT_COMMITTED;
  const std::uint64_t decommits = decommits_;
  // The loop rechecks after each wake, since another caller may have taken the sample or the wake
  // may be spurious.
  while (free_.empty()) {
    if ((flags & AM_GBF_NOWAIT) != 0) return VFW_E_TIMEOUT;
    sample_back_.wait(hold);
    if (decommits_ != decommits) return VFW_E_NOT_COMMITTED;
  }
  // The sample returned last is handed out first.
  MediaSample* taken = free_.back();
  free_.pop_back();
  ++outstanding_;
  taken->HandOut();
  AddRef();  // held by the sample until it returns
  *sample = taken;
  return S_OK;
}

void MemoryAllocator::PutBackLocked(MediaSample* sample, SampleList* doomed) {
  sample->ResetProperties();
  free_.push_back(sample);
  --outstanding_;
  // This was the last sample a Decommit was waiting for, so the pool moves to the caller, which
  // destroys it outside the lock.
  if (!committed_ && outstanding_ == 0) {
    *doomed = std::move(samples_);
    samples_.clear();
    free_.clear();
  } else {
    // One sample came back, so one waiter is enough; Decommit wakes them all.
    sample_back_.notify_one();
  }
}

void MemoryAllocator::ReturnSample(MediaSample* sample) {
  SampleList doomed;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    PutBackLocked(sample, &doomed);
  }
  // The samples go before the reference is dropped, and the mutex is already unlocked, because
  // Release may destroy both mutex and allocator.
  doomed.clear();
  Release();  // the reference the sample held; may delete this allocator
}

HRESULT MemoryAllocator::ReleaseBuffer(IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  SampleList doomed;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    MediaSample* ours = nullptr;
    for (auto& candidate : samples_) {
      // Addresses are only compared, so a pointer from elsewhere is refused without being used.
      if (static_cast<IMediaSample*>(candidate.get()) == sample) ours = candidate.get();
    }
    if (ours == nullptr) return E_INVALIDARG;
    for (MediaSample* pooled : free_) {
      // Pooling a sample twice would let two callers receive the same buffer and would count
      // outstanding_ down twice.
      if (pooled == ours) return E_INVALIDARG;
    }
    ours->HandBack();
    PutBackLocked(ours, &doomed);
  }
  doomed.clear();
  Release();
  return S_OK;
}

}  // namespace media
}  // namespace platform
