// A downstream input pin for benchmarks: it counts what a source delivers, checks that
// the positions tile the stream, optionally hashes the bytes, and throws them away.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/platform.h"
#include "stream_hash.h"

// Takes a source's samples on the streaming thread and reduces them to counters, a tiling flag and
// an optional hash. Receive updates these without the mutex, which covers only the end-of-stream
// flag. The controlling thread therefore calls EnableHash or Reset before streaming starts, waits
// in WaitForEnd, and reads Hash, Tiled and FirstSample once that has returned true. Bytes and
// Samples are atomic and can be read while samples still arrive.
class DiscardPin : public IPin, public IMemInputPin {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    // IUnknown is answered through the IPin base, so that it yields the same pointer each time, as
    // COM identity demands. No AddRef is needed, as the count is a constant.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPin)) {
      *ppv = static_cast<IPin*>(this);
    } else if (IsEqualIID(riid, IID_IMemInputPin)) {
      *ppv = static_cast<IMemInputPin*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    return S_OK;
  }
  // Lives on the benchmark's stack.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Disconnect() override { return S_OK; }
  // Reports no connection even after ReceiveConnection has accepted one, because the pin does not
  // remember its peer.
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override {
    *pin = nullptr;
    return VFW_E_NOT_CONNECTED;
  }
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override {
    *direction = PINDIR_INPUT;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EndOfStream() override {
    std::lock_guard<std::mutex> hold(mutex_);
    ended_ = true;
    changed_.notify_all();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE BeginFlush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EndFlush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

  // Offers no allocator, which leaves it to the source to bring its own.
  HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator**) override { return VFW_E_NO_ALLOCATOR; }
  HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator*, BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
  // Sample times are treated as byte positions: after 0 to 8192, the next sample must start at
  // 8192 and end at 8192 plus its length. If GetTime fills in nothing, 0 to 0 fails the test for
  // any sample that has data.
  HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
    sample->GetTime(&start, &end);
    LONG length = sample->GetActualDataLength();
    if (start != next_ || end != start + length) tiled_ = false;
    // Follows the sample's own end even after a mismatch, so later samples are judged against
    // their neighbour; tiled_ still stays false until Reset.
    next_ = end;
    if (hashing_) {
      BYTE* data = nullptr;
      sample->GetPointer(&data);
      hash_.Add(data, static_cast<std::size_t>(length));
    }
    // fetch_add returns the old count, so only the first sample of a stream reads the clock. With
    // hashing on, the stamp includes the time spent hashing that sample.
    if (samples_.fetch_add(1) == 0) first_sample_ = std::chrono::steady_clock::now();
    bytes_.fetch_add(static_cast<unsigned long long>(length));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample**, LONG, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override { return S_FALSE; }

  // Returns false on timeout. The flag is not consumed, so a caller can poll with short timeouts,
  // and calls after the end return true at once.
  bool WaitForEnd(int timeout_ms) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::milliseconds(timeout_ms), [this] { return ended_; });
  }
  // Call it between streams, as Receive does not take this mutex. Hashing stays enabled, and
  // first_sample_ is overwritten by the next stream because samples_ is back at 0.
  void Reset() {
    std::lock_guard<std::mutex> hold(mutex_);
    ended_ = false;
    next_ = 0;
    tiled_ = true;
    samples_ = 0;
    bytes_ = 0;
    hash_ = StreamHash();
  }
  // Hash every byte received from now on (before the stream starts).
  void EnableHash() { hashing_ = true; }
  // With hashing off this is the hash of an empty stream.
  std::uint64_t Hash() const { return hash_.Value(); }
  unsigned long long Bytes() const { return bytes_.load(); }
  unsigned long long Samples() const { return samples_.load(); }
  // Also true when no sample has arrived, so check Bytes or Samples as well.
  bool Tiled() const { return tiled_; }
  std::chrono::steady_clock::time_point FirstSample() const { return first_sample_; }

 private:
  std::mutex mutex_;                                    // guards ended_
  std::condition_variable changed_;                     // signalled at end of stream
  bool ended_ = false;                                  // EndOfStream came
  REFERENCE_TIME next_ = 0;                             // where the next sample must start (worker only)
  bool tiled_ = true;                                   // every sample started where the last ended
  std::atomic<unsigned long long> samples_{0};          // samples received
  std::atomic<unsigned long long> bytes_{0};            // bytes received
  std::chrono::steady_clock::time_point first_sample_;  // when the first sample arrived
  bool hashing_ = false;                                // hash_ is fed
  StreamHash hash_;                                     // of the bytes received (worker only)
};
