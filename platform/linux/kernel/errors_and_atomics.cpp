// The thread's last error, sleeping, the tick count, and interlocked operations.
#include <time.h>

#include "platform/kernel.h"

namespace {
thread_local DWORD last_error = 0;
}

DWORD GetLastError() { return last_error; }
void SetLastError(DWORD error) { last_error = error; }

void Sleep(DWORD milliseconds) {
  // The remainder is below 1000, so tv_nsec stays within the range nanosleep accepts: 2500 gives 2
  // s and 500000000 ns.
  timespec wait{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  // A handled signal ends the sleep early with the unslept time left in wait, so a retry sleeps
  // only the rest.
  while (nanosleep(&wait, &wait) != 0) {
  }
}

DWORD GetTickCount() {
  // Milliseconds of a clock that never goes back, wrapping at 2^32 as on Windows.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Unsigned subtraction of two counts stays right across one wrap.
  return static_cast<DWORD>(static_cast<unsigned long long>(now.tv_sec) * 1000u +
                            static_cast<unsigned long long>(now.tv_nsec) / 1000000u);
}

LONG InterlockedIncrement(LONG volatile* value) { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedDecrement(LONG volatile* value) { return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedExchange(LONG volatile* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand) {
  // On a mismatch this writes the value found into comparand; on a match they are equal already.
  // Target 5 with comparand 3 stays 5 and returns 5.
  __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
void* InterlockedExchangePointer(void* volatile* target, void* value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
