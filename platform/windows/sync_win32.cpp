// Locks, events and threads on Win32.
#include "platform/sync.h"

namespace platform {

CriticalSection::CriticalSection() { InitializeCriticalSection(&section_); }
CriticalSection::~CriticalSection() { DeleteCriticalSection(&section_); }
void CriticalSection::Lock() { EnterCriticalSection(&section_); }
void CriticalSection::Unlock() { LeaveCriticalSection(&section_); }

Event::Event(Reset mode) : handle_(CreateEventW(nullptr, mode == Reset::Manual, FALSE, nullptr)) {}
Event::~Event() {
  if (handle_ != nullptr) CloseHandle(handle_);
}
bool Event::Valid() const { return handle_ != nullptr; }
void Event::Set() { SetEvent(handle_); }
void Event::Clear() { ResetEvent(handle_); }
bool Event::Wait(DWORD timeout_ms) { return WaitForSingleObject(handle_, timeout_ms) == WAIT_OBJECT_0; }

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

void JoinThread(ThreadHandle thread) {
  WaitForSingleObject(AsHandle(thread), INFINITE);
  CloseHandle(AsHandle(thread));
}

void DetachThread(ThreadHandle thread) { CloseHandle(AsHandle(thread)); }

bool IsCurrentThread(ThreadHandle thread) { return GetThreadId(AsHandle(thread)) == GetCurrentThreadId(); }

}  // namespace platform
