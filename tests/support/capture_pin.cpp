/*
 * Stores what a source delivers so that a test can wait for it and compare it. Receive and
 * EndOfStream update the capture under mutex_ and signal changed_; the two waits sleep on that
 * signal, and the readers return copies made under the same lock. Bytes are laid out by sample
 * start time, not by order of arrival.
 */
#include "support/capture_pin.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace test_support {

CapturePin::CapturePin() : InputPinDouble(WSTR("Capture")) {}

HRESULT CapturePin::AcceptConnection(const AM_MEDIA_TYPE& type) {
  HRESULT hr = InputPinDouble::AcceptConnection(type);
  if (FAILED(hr)) return hr;
  return IsEqualGUID(type.majortype, MEDIATYPE_Stream) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT STDMETHODCALLTYPE CapturePin::EndOfStream() {
  std::lock_guard<std::mutex> hold(mutex_);
  ++end_of_stream_;
  changed_.notify_all();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE CapturePin::Receive(IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  // Stays -1 when GetTime sets no times; such a sample is still listed in samples_, but its bytes
  // are not stored.
  REFERENCE_TIME start = -1;
  REFERENCE_TIME end = -1;
  sample->GetTime(&start, &end);
  LONG length = sample->GetActualDataLength();
  // The sleep comes before the lock, so a slow Receive does not hold up the test's readers.
  if (receive_delay_ms_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(receive_delay_ms_.load()));
  std::lock_guard<std::mutex> hold(mutex_);
  samples_.push_back({start, end, length});
  if (start >= 0 && length > 0) {
    auto at = static_cast<std::size_t>(start);
    // Growing fills a gap with zero bytes: a first sample at 10 with length 5 gives 15 bytes, the
    // first ten zero.
    if (bytes_.size() < at + static_cast<std::size_t>(length))
      bytes_.resize(at + static_cast<std::size_t>(length));
    std::memcpy(&bytes_[at], data, static_cast<std::size_t>(length));
  }
  changed_.notify_all();
  return receive_result_.load();
}

bool CapturePin::WaitForEndOfStream(int timeout_ms) {
  std::unique_lock<std::mutex> hold(mutex_);
  return changed_.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                           [this] { return end_of_stream_ > 0; });
}

bool CapturePin::WaitForBytes(std::size_t bytes, int timeout_ms) {
  std::unique_lock<std::mutex> hold(mutex_);
  return changed_.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                           [&] { return bytes_.size() >= bytes; });
}

std::string CapturePin::Bytes() {
  std::lock_guard<std::mutex> hold(mutex_);
  return bytes_;
}

std::vector<CapturedSample> CapturePin::Samples() {
  std::lock_guard<std::mutex> hold(mutex_);
  return samples_;
}

int CapturePin::EndOfStreamCount() {
  std::lock_guard<std::mutex> hold(mutex_);
  return end_of_stream_;
}

bool CapturePin::PositionsTile(REFERENCE_TIME from) {
  std::lock_guard<std::mutex> hold(mutex_);
  REFERENCE_TIME next = from;
  // From 100, samples 100-150 and 150-180 pass, but a second one starting at 160 fails. An empty
  // capture passes.
  for (const CapturedSample& s : samples_) {
    if (s.start != next || s.end != s.start + s.length || s.length <= 0) return false;
    next = s.end;
  }
  return true;
}

void CapturePin::ClearCapture() {
  std::lock_guard<std::mutex> hold(mutex_);
  bytes_.clear();
  samples_.clear();
  end_of_stream_ = 0;
}

std::size_t CapturePin::ByteCount() {
  std::lock_guard<std::mutex> hold(mutex_);
  return bytes_.size();
}

}  // namespace test_support
