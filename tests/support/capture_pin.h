// A downstream input pin of the tests' own that records what a source delivers:
// the bytes at the positions in each sample's time stamps, every sample's
// times, and the end-of-stream calls. It offers no allocator of its own, so the
// source falls back to the platform's memory allocator. Receive may come from a
// streaming worker while the test reads what arrived: the capture has a lock of its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/input_pin_double.h"

namespace test_support {

struct CapturedSample {
  REFERENCE_TIME start;  // the sample's start time (a byte position)
  REFERENCE_TIME end;    // its end time
  LONG length;           // its actual data length
};

class CapturePin : public InputPinDouble {
 public:
  CapturePin();

  // IPin
  HRESULT STDMETHODCALLTYPE EndOfStream() override;
  // IMemInputPin
  HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;

  // Waits up to timeout_ms for end-of-stream; true when it came.
  bool WaitForEndOfStream(int timeout_ms);
  // Waits up to timeout_ms until at least `bytes` bytes have been received.
  bool WaitForBytes(std::size_t bytes, int timeout_ms);

  // What arrived so far.
  std::string Bytes();
  std::vector<CapturedSample> Samples();
  int EndOfStreamCount();
  // Whether the samples' positions tile [from, total) without gap or overlap, in
  // order.
  bool PositionsTile(REFERENCE_TIME from = 0);
  // Forgets what arrived (the connection stays).
  void ClearCapture();

  // Bytes received so far (cheap; for polling).
  std::size_t ByteCount();
  // Makes every Receive take this long, as a slow downstream filter would.
  void SetReceiveDelay(int milliseconds) { receive_delay_ms_ = milliseconds; }
  // Makes every Receive answer this once it has taken the sample (S_FALSE: send no more).
  void SetReceiveResult(HRESULT result) { receive_result_ = result; }

 protected:
  // Of major type MEDIATYPE_Stream only, while not connected yet.
  HRESULT AcceptConnection(const AM_MEDIA_TYPE& type) override;

 private:
  std::mutex mutex_;                           // guards the capture below
  std::condition_variable changed_;            // signalled on every sample and end-of-stream
  std::string bytes_;                          // bytes written at the samples' positions
  std::vector<CapturedSample> samples_;        // every sample received, in order
  int end_of_stream_ = 0;                      // EndOfStream calls
  std::atomic<int> receive_delay_ms_{0};       // how long each Receive takes
  std::atomic<HRESULT> receive_result_{S_OK};  // what each Receive answers
};

}  // namespace test_support
