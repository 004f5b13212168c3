// A "something changed" signal for the test doubles, on the platform's own primitives
// so that the doubles build for Windows too: a waiter re-checks its condition under
// its lock whenever the signal fires, and at least every millisecond, so a change it
// raced with costs it no more than that.
#pragma once

#include <chrono>

#include "platform/platform.h"

namespace test_support {

class ChangeSignal {
 public:
  void Notify() { changed_.Set(); }

  // Waits until condition() - called with lock held - is true, or timeout_ms passes
  // (INFINITE: no limit). Returns with the lock held when the condition held (true), and
  // without it otherwise (false).
  template <class Condition>
  bool WaitLocked(platform::CriticalSection* lock, Condition condition, DWORD timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      lock->Lock();
      if (condition()) return true;
      lock->Unlock();
      if (timeout_ms != INFINITE && std::chrono::steady_clock::now() >= deadline) return false;
      changed_.Wait(1);
    }
  }

 private:
  platform::Event changed_{platform::Event::Reset::Auto};  // set by Notify, taken by one wait
};

}  // namespace test_support
