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
  if (!command_event_.Valid() || !answer_event_.Valid()) return false;
  platform::ThreadHandle thread = platform::StartThread(&WorkerThread::ThreadStart, this);
  if (thread == nullptr) return false;
  thread_.store(thread);
  return true;
}

HRESULT WorkerThread::SendCommand(LONG command) {
  platform::AutoLock hold(&sender_lock_);
  if (thread_.load() == nullptr) return E_FAIL;
  command_ = command;
  command_event_.Set();
  answer_event_.Wait(INFINITE);
  return answer_;
}

void WorkerThread::JoinWorker() {
  platform::ThreadHandle thread = thread_.exchange(nullptr);
  if (thread != nullptr) platform::JoinThread(thread);
}

LONG WorkerThread::WaitCommand() {
  command_event_.Wait(INFINITE);
  return command_;
}

bool WorkerThread::PeekCommand(LONG* command) {
  if (!command_event_.IsSet()) return false;
  if (command != nullptr) *command = command_;
  return true;
}

void WorkerThread::AnswerCommand(HRESULT answer) {
  answer_ = answer;
  command_event_.Clear();
  answer_event_.Set();
}
