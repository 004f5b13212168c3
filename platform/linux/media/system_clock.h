// The system reference clock (CLSID_SystemClock): CLOCK_MONOTONIC in 100-ns units.
// GetTime never goes back: a reading that is not later than the last one handed out
// repeats the last one and answers S_FALSE.
#pragma once

#include <mutex>

#include "com/com_class.h"
#include "platform/dshow.h"

namespace platform {
namespace media {

class SystemClock final : public ComClass<Implements<IReferenceClock, IID_IReferenceClock>> {
 public:
  // The built-in class's creation function; no aggregation.
  static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv);

  // The monotonic time now, in 100-ns units.
  static REFERENCE_TIME Now();

  // IReferenceClock
  HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* time) override;
  HRESULT STDMETHODCALLTYPE AdviseTime(REFERENCE_TIME base_time, REFERENCE_TIME stream_time, HEVENT event,
                                       DWORD_PTR* cookie) override;
  HRESULT STDMETHODCALLTYPE AdvisePeriodic(REFERENCE_TIME start_time, REFERENCE_TIME period,
                                           HSEMAPHORE semaphore, DWORD_PTR* cookie) override;
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD_PTR cookie) override;

 private:
  SystemClock() = default;
  ~SystemClock() override = default;

  std::mutex mutex_;         // guards last_
  REFERENCE_TIME last_ = 0;  // the last time handed out
};

}  // namespace media
}  // namespace platform
