// The receive time-out: how long a call has waited without a byte arriving. Only time
// spent waiting inside a call counts, so each call that waits makes its own timer, and
// the clock is read only when the call is about to wait. Used by the waiting thread.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "platform/types.h"

namespace wininet {

class IdleTimer {
 public:
  // `limit_ms`: the receive time-out; 0 and 0xFFFFFFFF mean none.
  explicit IdleTimer(DWORD limit_ms) : limit_ms_(limit_ms == 0 || limit_ms == 0xFFFFFFFFu ? 0 : limit_ms) {}

  // Called before each wait, with the count of bytes received so far. False when the
  // call has waited the whole limit since the last byte; otherwise shortens `*wait_ms`
  // (a poll's time-out, never negative) so that the wait ends when the limit does.
  bool BeforeWait(std::uint64_t received, int* wait_ms) {
    if (limit_ms_ == 0) return true;
    Clock::time_point now = Clock::now();
    if (!started_ || received != received_) {
      started_ = true;
      received_ = received;
      since_ = now;
    }
    long long waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - since_).count();
    if (waited >= limit_ms_) return false;
    *wait_ms = static_cast<int>(std::min<long long>(*wait_ms, limit_ms_ - waited));
    return true;
  }

 private:
  using Clock = std::chrono::steady_clock;
  const long long limit_ms_;    // the limit, 0 for none
  bool started_ = false;        // a wait has begun in this call
  std::uint64_t received_ = 0;  // bytes received when since_ was taken
  Clock::time_point since_;     // the last time bytes were seen to have arrived (or the first wait)
};

}  // namespace wininet
