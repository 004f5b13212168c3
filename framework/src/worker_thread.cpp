#include "framework/worker_thread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

using CoInitializeExFunction = HRESULT(STDAPICALLTYPE*)(LPVOID reserved, DWORD flags);

// Joins the apartment in the multithreaded model. ole32.dll is looked up among the
// modules already loaded (this does not load it); without it COM is not initialised.
// The entry found is kept: a worker starts on every run, and the lookup by address of a
// module costs tens of microseconds on the way to the first sample (ole32 stays loaded
// while COM objects such as this one exist).
HRESULT EnterMultithreadedApartment() {
  static std::atomic<CoInitializeExFunction> found{nullptr};
  CoInitializeExFunction co_initialize_ex = found.load(std::memory_order_acquire);
  if (co_initialize_ex == nullptr) {
    HMODULE ole32 = GetModuleHandleW(WSTR("ole32.dll"));
    if (ole32 == nullptr) return E_FAIL;
    FARPROC entry = GetProcAddress(ole32, "CoInitializeEx");
    if (entry == nullptr) return E_FAIL;
    // Through the generic function type: the entry's real type is known only here.
    co_initialize_ex = reinterpret_cast<CoInitializeExFunction>(reinterpret_cast<void (*)()>(entry));
    found.store(co_initialize_ex, std::memory_order_release);
  }
  return co_initialize_ex(nullptr, COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE);
}

// Destroying the object under a thread that still runs would leave that thread on freed
// memory; there is no way to recover, so stop loudly.
[[noreturn]] void WorkerStillRunning(const char* what) {
  std::fprintf(stderr, "WorkerThread destroyed while its thread %s\n", what);
  std::fflush(stderr);
  std::abort();
}

}  // namespace

WorkerThread::WorkerThread() = default;

WorkerThread::~WorkerThread() {
  platform::ThreadHandle thread = thread_.load();
  if (thread != nullptr) {
    if (platform::IsCurrentThread(thread)) WorkerStillRunning("is the one destroying it");
    if (!platform::WaitThread(thread, kWorkerEndTimeoutMs)) WorkerStillRunning("is still inside WorkerMain");
  }
  JoinWorker();
}

DWORD WorkerThread::ThreadStart(void* self) {
  HRESULT com = EnterMultithreadedApartment();
  DWORD exit_code = static_cast<WorkerThread*>(self)->WorkerMain();
  if (SUCCEEDED(com)) CoUninitialize();
  return exit_code;
}

bool WorkerThread::StartWorker() {
  platform::AutoLock hold(&sender_lock_);
  if (thread_.load() != nullptr) return false;
  platform::ThreadHandle thread = platform::StartThread(&WorkerThread::ThreadStart, this);
  if (thread == nullptr) return false;
  thread_.store(thread);
  return true;
}

HRESULT WorkerThread::SendCommand(LONG command) {
  platform::AutoLock hold(&sender_lock_);
  if (thread_.load() == nullptr) return E_FAIL;
  {
    platform::AutoSlimLock channel(&channel_lock_);
    command_ = command;
    answered_ = false;
    posted_.store(true, std::memory_order_release);  // after the slot: PeekCommand reads it without the lock
  }
  posted_wake_.WakeOne();
  platform::AutoSlimLock channel(&channel_lock_);
  while (!answered_) answered_wake_.Wait(&channel_lock_);
  answered_ = false;
  return answer_;
}

void WorkerThread::JoinWorker() {
  platform::ThreadHandle thread = thread_.exchange(nullptr);
  if (thread != nullptr) platform::JoinThread(thread);
}

LONG WorkerThread::WaitCommand() {
  platform::AutoSlimLock channel(&channel_lock_);
  while (!posted_.load(std::memory_order_relaxed)) posted_wake_.Wait(&channel_lock_);
  return command_;
}

bool WorkerThread::PeekCommand(LONG* command) {
  // Once per sample while streaming: no lock. The slot is written before the flag and
  // stays as it is until this thread answers.
  if (!posted_.load(std::memory_order_acquire)) return false;
  if (command != nullptr) *command = command_;
  return true;
}

void WorkerThread::AnswerCommand(HRESULT answer) {
  {
    platform::AutoSlimLock channel(&channel_lock_);
    answer_ = answer;
    posted_.store(false, std::memory_order_relaxed);
    answered_ = true;
  }
  // The sender cannot destroy the object before this returns: it joins this thread first.
  answered_wake_.WakeOne();
}
