// The system reference clock.
#include "media/system_clock.h"

#include <time.h>

#include <new>

#include "com/builtin_classes.h"

namespace platform {
namespace media {

// Serves the monotonic time as a reference clock, with last_ shared by all callers so that no
// reading is earlier than one already given. The advise methods are not implemented and answer
// E_NOTIMPL.
HRESULT SystemClock::Create(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateUnaggregated(outer, riid, ppv, [] { return new (std::nothrow) SystemClock(); });
}

REFERENCE_TIME SystemClock::Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Seconds become 10,000,000 units each and nanoseconds are divided by 100, rounding down: 5 s
  // and 250,000,000 ns give 52,500,000.
  return REFERENCE_TIME(now.tv_sec) * 10000000 + now.tv_nsec / 100;
}

HRESULT SystemClock::GetTime(REFERENCE_TIME* time) {
  if (time == nullptr) return E_POINTER;
  // The clock is read before the lock, so a thread may arrive with an older reading than the one
  // just stored; the comparison below then gives it last_ instead.
  REFERENCE_TIME now = Now();
  std::lock_guard<std::mutex> hold(mutex_);
  HRESULT hr = S_FALSE;
  if (now > last_) {
    last_ = now;
    hr = S_OK;
  }
  *time = last_;
  return hr;
}

HRESULT SystemClock::AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT, DWORD_PTR* cookie) {
  // Callers get a zero cookie instead of an uninitialised one.
  if (cookie != nullptr) *cookie = 0;
  return E_NOTIMPL;
}

HRESULT SystemClock::AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR* cookie) {
  if (cookie != nullptr) *cookie = 0;
  return E_NOTIMPL;
}

HRESULT SystemClock::Unadvise(DWORD_PTR) { return E_NOTIMPL; }

}  // namespace media
}  // namespace platform
