// Locks, events and threads on POSIX and the C++ library.
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <new>

#include "platform/sync.h"

namespace platform {

CriticalSection::CriticalSection() = default;
CriticalSection::~CriticalSection() = default;
void CriticalSection::Lock() { mutex_.lock(); }
void CriticalSection::Unlock() { mutex_.unlock(); }

SlimLock::SlimLock() = default;
SlimLock::~SlimLock() = default;
void SlimLock::Lock() { mutex_.lock(); }
void SlimLock::Unlock() { mutex_.unlock(); }

ConditionVariable::ConditionVariable() = default;
ConditionVariable::~ConditionVariable() = default;

void ConditionVariable::Wait(SlimLock* lock) {
  // The caller holds the mutex and keeps holding it after the wait.
  std::unique_lock<std::mutex> held(lock->mutex_, std::adopt_lock);
  variable_.wait(held);
  held.release();
}

bool ConditionVariable::WaitFor(SlimLock* lock, DWORD timeout_ms) {
  std::unique_lock<std::mutex> held(lock->mutex_, std::adopt_lock);
  bool woken = variable_.wait_for(held, std::chrono::milliseconds(timeout_ms)) == std::cv_status::no_timeout;
  held.release();
  return woken;
}

void ConditionVariable::WakeOne() { variable_.notify_one(); }
void ConditionVariable::WakeAll() { variable_.notify_all(); }

Event::Event(Reset mode) : manual_(mode == Reset::Manual) {}
Event::~Event() = default;
bool Event::Valid() const { return true; }

void Event::Set() {
  std::lock_guard<std::mutex> hold(mutex_);
  signalled_.store(true, std::memory_order_release);
  if (manual_) {
    cv_.notify_all();
  } else {
    cv_.notify_one();
  }
}

void Event::Clear() {
  std::lock_guard<std::mutex> hold(mutex_);
  signalled_.store(false, std::memory_order_relaxed);
}

bool Event::Wait(DWORD timeout_ms) {
  // A test without waiting is on the per-sample path (the worker's look for a command):
  // no lock and no system call unless the event is signalled.
  if (timeout_ms == 0 && !signalled_.load(std::memory_order_acquire)) return false;
  std::unique_lock<std::mutex> hold(mutex_);
  auto signalled = [this] { return signalled_.load(std::memory_order_relaxed); };
  if (timeout_ms == 0) {
    if (!signalled()) return false;
  } else if (timeout_ms == INFINITE) {
    cv_.wait(hold, signalled);
  } else if (!cv_.wait_for(hold, std::chrono::milliseconds(timeout_ms), signalled)) {
    return false;
  }
  if (!manual_) signalled_.store(false, std::memory_order_relaxed);
  return true;
}

// Shared by the thread and its handle; the last of the two frees it.
struct ThreadRecord {
  pthread_t thread{};                 // the POSIX thread
  ThreadRoutine routine = nullptr;    // what the thread runs
  void* argument = nullptr;           // its argument
  Event ended{Event::Reset::Manual};  // signalled when the routine has returned
  std::atomic<int> owners{2};         // the thread itself and the handle
  std::atomic<bool> detached{false};  // the handle let go without joining
};

namespace {

void DropOwner(ThreadRecord* record) {
  if (record->owners.fetch_sub(1, std::memory_order_acq_rel) == 1) delete record;
}

void* Trampoline(void* raw) {
  auto* record = static_cast<ThreadRecord*>(raw);
  record->routine(record->argument);
  record->ended.Set();
  DropOwner(record);
  return nullptr;
}

}  // namespace

ThreadHandle StartThread(ThreadRoutine routine, void* argument) {
  auto* record = new (std::nothrow) ThreadRecord;
  if (record == nullptr) return nullptr;
  record->routine = routine;
  record->argument = argument;
  if (pthread_create(&record->thread, nullptr, Trampoline, record) != 0) {
    delete record;
    return nullptr;
  }
  return record;
}

bool WaitThread(ThreadHandle thread, DWORD timeout_ms) { return thread->ended.Wait(timeout_ms); }

void JoinThread(ThreadHandle thread) {
  pthread_join(thread->thread, nullptr);
  DropOwner(thread);
}

void DetachThread(ThreadHandle thread) {
  pthread_detach(thread->thread);
  DropOwner(thread);
}

bool IsCurrentThread(ThreadHandle thread) { return pthread_equal(thread->thread, pthread_self()) != 0; }

}  // namespace platform
