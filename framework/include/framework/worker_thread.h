// WorkerThread: at most one operating-system thread at a time, and a one-slot command
// channel to it. A controlling thread posts one 32-bit command and blocks until the
// worker answers it with an HRESULT; the worker blocks for the next command
// (WaitCommand) or, while busy, looks for one without blocking (PeekCommand).
//
// Controlling side: StartWorker, any number of SendCommand, then - after a command that
// makes WorkerMain return - JoinWorker. Worker side: WaitCommand or PeekCommand, and
// exactly one AnswerCommand for every command it takes.
//
// The thread initialises COM for itself in the multithreaded apartment (found at run
// time as ole32.dll's CoInitializeEx) and uninitialises it before it ends.
//
// Destroying the object joins a thread that is still recorded. The owner must first
// make the thread leave WorkerMain (the stream pin sends Stop and Exit). If it did not,
// the destructor would otherwise hang for ever or leave the thread running on freed
// memory; it treats that as the programming error it is: it waits for the thread at
// most kWorkerEndTimeoutMs and, if the thread has still not ended (or the destructor
// runs on the worker thread itself), writes a message to stderr and aborts the process.
//
// The channel is a slim lock and two condition variables. A command or an answer wakes
// the other side once the lock is let go, so that the woken thread does not wake only to
// wait for the lock. A look for a command reads one flag and takes no lock.
#pragma once

#include <atomic>

#include "platform/platform.h"

// The commands of the stream pin's worker.
enum class WorkerCommand : LONG {
  Init = 0,   // run the start hook; the first command the worker accepts
  Pause = 1,  // start or keep streaming
  Run = 2,    // handled exactly like Pause
  Stop = 3,   // stop streaming
  Exit = 4,   // leave the command loop and end the thread
  Start = 5,  // Init and then Pause in one round trip: what the pin's Activate sends
};

class WorkerThread {
 public:
  WorkerThread();
  virtual ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // The body of the thread; its result is the thread's exit code.
  virtual DWORD WorkerMain() = 0;

  // How long the destructor waits for a recorded thread to end before it aborts.
  static constexpr DWORD kWorkerEndTimeoutMs = 5000;

  // Creates the thread; false when one is recorded (even if it has ended) or the system
  // refuses.
  bool StartWorker();
  // Posts a command and waits for its answer; E_FAIL without a recorded thread.
  HRESULT SendCommand(LONG command);
  HRESULT SendCommand(WorkerCommand command) { return SendCommand(static_cast<LONG>(command)); }
  // Takes the handle and waits for the thread to end; sends nothing.
  void JoinWorker();
  // True while a thread is recorded.
  bool HasWorker() const { return thread_.load() != nullptr; }

  // Worker side.
  LONG WaitCommand();
  bool PeekCommand(LONG* command);
  void AnswerCommand(HRESULT answer);

 private:
  static DWORD ThreadStart(void* self);

  platform::SlimLock channel_lock_;                      // guards the channel's fields below
  platform::ConditionVariable posted_wake_;              // wakes the worker: a command was posted
  platform::ConditionVariable answered_wake_;            // wakes the sender: its command was answered
  LONG command_ = 0;                                     // the command last posted
  HRESULT answer_ = S_OK;                                // the answer last given
  std::atomic<bool> posted_{false};                      // from post until answer; also read without the lock
  bool answered_ = false;                                // an answer waits for its sender to take it
  std::atomic<platform::ThreadHandle> thread_{nullptr};  // the worker, until joined
  platform::CriticalSection sender_lock_;                // serialises StartWorker and SendCommand
};
