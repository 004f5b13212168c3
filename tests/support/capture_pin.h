// A downstream input pin of the tests' own that records what a source delivers:
// the bytes at the positions in each sample's time stamps, every sample's
// times, and the end-of-stream calls. It offers no allocator of its own, so the
// source falls back to the platform's memory allocator.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/counted_double.h"

namespace test_support {

struct CapturedSample {
  REFERENCE_TIME start;  // the sample's start time (a byte position)
  REFERENCE_TIME end;    // its end time
  LONG length;           // its actual data length
};

class CapturePin : public IPin, public IMemInputPin, public CountedDouble {
 public:
  CapturePin();
  virtual ~CapturePin();

  // IUnknown (the pin is its own object; references are counted here).
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return AddRefDouble(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseDouble(); }
  // IPin
  HRESULT STDMETHODCALLTYPE Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE Disconnect() override;
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override;
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EndOfStream() override;
  HRESULT STDMETHODCALLTYPE BeginFlush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EndFlush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }
  // IMemInputPin
  HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) override;
  HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL read_only) override;
  HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
  HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) override;
  HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override { return S_OK; }

  IPin* Pin() { return this; }

  // Waits up to timeout_ms for end-of-stream; true when it came.
  bool WaitForEndOfStream(int timeout_ms);
  // Waits up to timeout_ms until at least `bytes` bytes have been received.
  bool WaitForBytes(std::size_t bytes, int timeout_ms);

  // What arrived so far.
  std::string Bytes();
  std::vector<CapturedSample> Samples();
  int EndOfStreamCount();
  // Whether the samples' positions tile [0, total) without gap or overlap, in
  // order.
  bool PositionsTile();
  // Forgets what arrived (the connection stays).
  void ClearCapture();

  // Bytes received so far (cheap; for polling).
  std::size_t ByteCount();
  // Makes every Receive take this long, as a slow downstream filter would.
  void SetReceiveDelay(int milliseconds) { receive_delay_ms_ = milliseconds; }
  // Makes every Receive answer this once it has taken the sample (S_FALSE: send no more).
  void SetReceiveResult(HRESULT result) { receive_result_ = result; }

 private:
  IPin* connector_ = nullptr;                  // the connected output pin, one reference
  IMemAllocator* allocator_ = nullptr;         // the allocator notified, one reference
  std::mutex mutex_;                           // guards the capture below
  std::condition_variable changed_;            // signalled on every sample and end-of-stream
  std::string bytes_;                          // bytes written at the samples' positions
  std::vector<CapturedSample> samples_;        // every sample received, in order
  int end_of_stream_ = 0;                      // EndOfStream calls
  std::atomic<int> receive_delay_ms_{0};       // how long each Receive takes
  std::atomic<HRESULT> receive_result_{S_OK};  // what each Receive answers
};

}  // namespace test_support
