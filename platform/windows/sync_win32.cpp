// Locks, events and threads on Win32.
#include "platform/sync.h"

namespace platform {

CriticalSection::CriticalSection() { InitializeCriticalSection(&section_); }
CriticalSection::~CriticalSection() { DeleteCriticalSection(&section_); }
// The owning thread may lock again without blocking, but each Lock needs its own Unlock.
void CriticalSection::Lock() { EnterCriticalSection(&section_); }
void CriticalSection::Unlock() { LeaveCriticalSection(&section_); }

SlimLock::SlimLock() : lock_(SRWLOCK_INIT) {}
SlimLock::~SlimLock() = default;
// Not recursive: a thread that already holds the lock and asks again deadlocks.
void SlimLock::Lock() { AcquireSRWLockExclusive(&lock_); }
void SlimLock::Unlock() { ReleaseSRWLockExclusive(&lock_); }

ConditionVariable::ConditionVariable() : variable_(CONDITION_VARIABLE_INIT) {}
ConditionVariable::~ConditionVariable() = default;
// The lock must be held on entry; it is given up during the sleep and held again on return. A wake
// can come without WakeOne or WakeAll, so callers test their condition in a loop.
void ConditionVariable::Wait(SlimLock* lock) {
  SleepConditionVariableSRW(&variable_, &lock->lock_, INFINITE, 0);
}
// False when the time runs out; the lock is held again then too.
bool ConditionVariable::WaitFor(SlimLock* lock, DWORD timeout_ms) {
  return SleepConditionVariableSRW(&variable_, &lock->lock_, timeout_ms, 0) != 0;
}
void ConditionVariable::WakeOne() { WakeConditionVariable(&variable_); }
void ConditionVariable::WakeAll() { WakeAllConditionVariable(&variable_); }

Event::Event(Reset mode)
    : manual_(mode == Reset::Manual), lock_(SRWLOCK_INIT), wake_(CONDITION_VARIABLE_INIT) {}
Event::~Event() = default;
bool Event::Valid() const { return true; }

void Event::Set() {
  // The wake is made under the lock: a waiter that sees the state may destroy the event.
  AcquireSRWLockExclusive(&lock_);
  signalled_.store(true, std::memory_order_release);
  if (manual_) {
    WakeAllConditionVariable(&wake_);
  } else {
    WakeConditionVariable(&wake_);
  }
  ReleaseSRWLockExclusive(&lock_);
}

void Event::Clear() {
  AcquireSRWLockExclusive(&lock_);
  signalled_.store(false, std::memory_order_relaxed);
  ReleaseSRWLockExclusive(&lock_);
}

bool Event::Wait(DWORD timeout_ms) {
  // A poll of an unset event returns without touching the lock. If it looks set, the lock is still
  // taken, because another waiter may consume the signal first.
  if (timeout_ms == 0 && !signalled_.load(std::memory_order_acquire)) return false;
  AcquireSRWLockExclusive(&lock_);
  const ULONGLONG start = timeout_ms == INFINITE ? 0 : GetTickCount64();
  while (!signalled_.load(std::memory_order_relaxed) && timeout_ms != 0) {
    DWORD wait = INFINITE;
    if (timeout_ms != INFINITE) {
      // Wakes without a Set (spurious ones) use up the time too.
      ULONGLONG waited = GetTickCount64() - start;
      if (waited >= timeout_ms) break;
      // With a timeout of 100 ms, a spurious wake after 30 ms leaves 70 ms to sleep.
      wait = timeout_ms - static_cast<DWORD>(waited);
    }
    // The result is ignored: the loop tests the state and the elapsed time itself.
    SleepConditionVariableSRW(&wake_, &lock_, wait, 0);
  }
  bool signalled = signalled_.load(std::memory_order_relaxed);
  // Done under the same lock as the test, so one Set of an automatic event lets only one waiter
  // through.
  if (signalled && !manual_) signalled_.store(false, std::memory_order_relaxed);
  ReleaseSRWLockExclusive(&lock_);
  return signalled;
}

namespace {

struct StartBlock {
  ThreadRoutine routine;
  void* argument;
};

DWORD WINAPI Trampoline(LPVOID raw) {
  StartBlock block = *static_cast<StartBlock*>(raw);
  delete static_cast<StartBlock*>(raw);
  return block.routine(block.argument);
}

HANDLE AsHandle(ThreadHandle thread) { return reinterpret_cast<HANDLE>(thread); }

}  // namespace

ThreadHandle StartThread(ThreadRoutine routine, void* argument) {
  // On the heap because StartThread may return before the new thread reads it. Trampoline frees
  // it; if no thread starts, it is freed here.
  auto* block = new StartBlock{routine, argument};
  HANDLE handle = CreateThread(nullptr, 0, Trampoline, block, 0, nullptr);
  if (handle == nullptr) {
    delete block;
    return nullptr;
  }
  return reinterpret_cast<ThreadHandle>(handle);
}

bool WaitThread(ThreadHandle thread, DWORD timeout_ms) {
  return WaitForSingleObject(AsHandle(thread), timeout_ms) == WAIT_OBJECT_0;
}

// Closes the handle as well, so the thread must not be waited for or detached afterwards.
void JoinThread(ThreadHandle thread) {
  WaitForSingleObject(AsHandle(thread), INFINITE);
  CloseHandle(AsHandle(thread));
}

// The thread runs on; only the handle goes.
void DetachThread(ThreadHandle thread) { CloseHandle(AsHandle(thread)); }

// Compares identifiers, since GetCurrentThread returns a pseudo handle that equals no real one.
bool IsCurrentThread(ThreadHandle thread) { return GetThreadId(AsHandle(thread)) == GetCurrentThreadId(); }

}  // namespace platform
