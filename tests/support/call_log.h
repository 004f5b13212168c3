// An ordered, thread-safe record of the calls a test's doubles received, e.g.
// "ReceiveConnection" or "Pause Sink". Several doubles may share one, so that one log
// shows the whole protocol. On the platform's own locks, so that it builds for Windows
// too.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/test_signal.h"

namespace test_support {

class CallLog {
 public:
  void Add(const std::string& call) {
    {
      platform::AutoLock hold(&lock_);
      calls_.push_back(call);
    }
    added_.Notify();
  }

  std::vector<std::string> Calls() const {
    platform::AutoLock hold(&lock_);
    return calls_;
  }

  // The calls so far, leaving the log empty.
  std::vector<std::string> Take() {
    platform::AutoLock hold(&lock_);
    std::vector<std::string> taken;
    taken.swap(calls_);
    return taken;
  }

  // The calls equal to the given text.
  int CountOf(const std::string& call) const {
    platform::AutoLock hold(&lock_);
    return static_cast<int>(std::count(calls_.begin(), calls_.end(), call));
  }

  void Clear() {
    platform::AutoLock hold(&lock_);
    calls_.clear();
  }

  // Waits up to timeout_ms for a call equal to the given text; true when it came.
  bool WaitFor(const std::string& call, int timeout_ms) const {
    bool found = added_.WaitLocked(
        &lock_, [&] { return std::find(calls_.begin(), calls_.end(), call) != calls_.end(); },
        static_cast<DWORD>(timeout_ms));
    if (found) lock_.Unlock();
    return found;
  }

 private:
  mutable platform::CriticalSection lock_;  // guards calls_
  mutable ChangeSignal added_;              // a call was added
  std::vector<std::string> calls_;          // in the order they came
};

}  // namespace test_support
