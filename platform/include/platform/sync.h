// Small RAII types for the synchronisation the library needs: a re-entrant lock
// (a critical section), a slim lock with a condition variable, manual- and auto-reset
// events, and threads. Win32 underneath on Windows, POSIX and the C++ library on Linux.
#pragma once

#include <atomic>

#include "platform/types.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <condition_variable>
#include <mutex>
#endif

namespace platform {

// A re-entrant lock: the owning thread may take it again.
class CriticalSection {
 public:
  CriticalSection();
  ~CriticalSection();
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Lock();
  void Unlock();

 private:
#if defined(_WIN32)
  CRITICAL_SECTION section_;  // the Win32 critical section
#else
  std::recursive_mutex mutex_;  // re-entrant like a critical section
#endif
};

// Holds a CriticalSection for the extent of a scope.
class AutoLock {
 public:
  explicit AutoLock(CriticalSection* lock) : lock_(lock) { lock_->Lock(); }
  ~AutoLock() { lock_->Unlock(); }
  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;

 private:
  CriticalSection* lock_;  // the lock held, not owned
};

// A lock that is not re-entrant, for short sections and for waits on a
// ConditionVariable: a slim reader/writer lock taken exclusively on Windows. Neither it
// nor the condition variable is a kernel object: uncontended, they make no system call,
// and under Wine a wait or a wake is no round trip to its server.
class SlimLock {
 public:
  SlimLock();
  ~SlimLock();
  SlimLock(const SlimLock&) = delete;
  SlimLock& operator=(const SlimLock&) = delete;

  void Lock();
  void Unlock();

 private:
  friend class ConditionVariable;  // waits on the lock itself
  // The lock; on Windows taken in exclusive mode only.
#if defined(_WIN32)
  SRWLOCK lock_;
#else
  std::mutex mutex_;
#endif
};

// Holds a SlimLock for the extent of a scope.
class AutoSlimLock {
 public:
  explicit AutoSlimLock(SlimLock* lock) : lock_(lock) { lock_->Lock(); }
  ~AutoSlimLock() { lock_->Unlock(); }
  AutoSlimLock(const AutoSlimLock&) = delete;
  AutoSlimLock& operator=(const AutoSlimLock&) = delete;

 private:
  SlimLock* lock_;  // the lock held, not owned
};

// Waits for a condition guarded by a SlimLock. A wait may end without a wake (a
// spurious wake-up): the waiter tests its condition again in a loop.
class ConditionVariable {
 public:
  ConditionVariable();
  ~ConditionVariable();
  ConditionVariable(const ConditionVariable&) = delete;
  ConditionVariable& operator=(const ConditionVariable&) = delete;

  // Called with the lock held: releases it, waits for a wake, takes it again.
  void Wait(SlimLock* lock);
  // The same, for at most timeout_ms; false when the time ran out (a wake may still have
  // come: the caller tests its condition either way).
  bool WaitFor(SlimLock* lock, DWORD timeout_ms);
  // Wakes one waiter, or every waiter; nothing when none waits. The lock need not be held.
  void WakeOne();
  void WakeAll();

 private:
  // The condition variable; on Linux it waits with the SlimLock's mutex.
#if defined(_WIN32)
  CONDITION_VARIABLE variable_;
#else
  std::condition_variable variable_;
#endif
};

// An unnamed event. A manual-reset event stays signalled until Reset; an auto-reset
// event releases one waiter and resets itself. No kernel object: nothing waits on it
// through a handle, and a user-space lock and condition variable cost least (under Wine
// every operation on a kernel event is a round trip to its server). A test without
// waiting takes no lock unless the event is signalled.
class Event {
 public:
  enum class Reset { Manual, Auto };
  explicit Event(Reset mode);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  bool Valid() const;  // false when the system could not create the event
  void Set();
  void Clear();
  // Waits up to timeout_ms (INFINITE for no limit); true when the event was signalled.
  bool Wait(DWORD timeout_ms);
  bool IsSet() { return Wait(0); }

 private:
  bool manual_;                         // manual reset: stays signalled until Clear
  std::atomic<bool> signalled_{false};  // the event's state; changed under the lock, read without it too
#if defined(_WIN32)
  SRWLOCK lock_;             // serialises changes of signalled_ with the waits
  CONDITION_VARIABLE wake_;  // wakes waiters on Set
#else
  std::mutex mutex_;            // serialises changes of signalled_ with the waits
  std::condition_variable cv_;  // wakes waiters on Set
#endif
};

// An operating-system thread, running its routine at once.
struct ThreadRecord;  // opaque: the platform's thread object
using ThreadHandle = ThreadRecord*;
using ThreadRoutine = DWORD (*)(void* argument);

// Creates a thread with the default stack running routine(argument); null on failure.
ThreadHandle StartThread(ThreadRoutine routine, void* argument);
// Waits up to timeout_ms for the thread to end; true when it has ended.
bool WaitThread(ThreadHandle thread, DWORD timeout_ms);
// Waits for the thread to end (no limit) and releases the handle.
void JoinThread(ThreadHandle thread);
// Releases the handle of a thread that keeps running on its own.
void DetachThread(ThreadHandle thread);
// True when called on the given thread.
bool IsCurrentThread(ThreadHandle thread);

}  // namespace platform
