// The system reference clock (CLSID_SystemClock): CLOCK_MONOTONIC in 100-ns units.
// GetTime never goes back: a reading that is not later than the last one handed out
// repeats the last one and answers S_FALSE.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/dshow.h"

namespace platform {
namespace media {

class SystemClock final : public IReferenceClock {
 public:
  // The built-in class's creation function; no aggregation.
  static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv);

  // The monotonic time now, in 100-ns units.
  static REFERENCE_TIME Now();

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IReferenceClock
  HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* time) override;
  HRESULT STDMETHODCALLTYPE AdviseTime(REFERENCE_TIME base_time, REFERENCE_TIME stream_time, HEVENT event,
                                       DWORD_PTR* cookie) override;
  HRESULT STDMETHODCALLTYPE AdvisePeriodic(REFERENCE_TIME start_time, REFERENCE_TIME period,
                                           HSEMAPHORE semaphore, DWORD_PTR* cookie) override;
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD_PTR cookie) override;

 private:
  SystemClock() = default;
  ~SystemClock() = default;

  std::atomic<ULONG> refs_{1};  // the object's reference count
  std::mutex mutex_;            // guards last_
  REFERENCE_TIME last_ = 0;     // the last time handed out
};

}  // namespace media
}  // namespace platform
