// GoogleTest's own hook for ports, for the Windows build: its notification type is
// written on std::mutex and std::condition_variable, which the win32 thread model of
// the cross compiler lacks, so this one is a Win32 manual-reset event.
#pragma once

#include <windows.h>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

class Notification {
 public:
  Notification() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Notification() { CloseHandle(event_); }
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  void Notify() { SetEvent(event_); }
  void WaitForNotification() { WaitForSingleObject(event_, INFINITE); }

 private:
  HANDLE event_;  // set once Notify is called
};

}  // namespace internal
}  // namespace testing
