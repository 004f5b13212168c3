// RequestCompletion: the end of the asynchronous WinINet calls on one request handle,
// as the session's status callback reports it, and the waits for it.
//
// The filter's session is asynchronous so that a stop never waits on the network: a
// call that has to wait for the server returns ERROR_IO_PENDING at once, and the
// worker then waits here, where Interrupt ends the wait. The call itself stays pending
// in WinINet; the next fill waits for its end before it makes another.
//
// One object per request handle, given to HttpOpenRequestW as the handle's context.
// Reference counted: the filter holds one reference, the handle the other until its
// INTERNET_STATUS_HANDLE_CLOSING, which is the handle's last callback and may come long
// after the filter has gone (a call pending on a closed handle can end only when the
// server moves). It counts as an active object, so the library stays loaded while a
// callback into it can still come.
#pragma once

#include <atomic>

#include "framework/com_object.h"
#include "platform/platform.h"

class RequestCompletion : public CountedObject {
 public:
  // The session's status callback; `context` is the handle's RequestCompletion.
  static void CALLBACK StatusCallback(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID information,
                                      DWORD information_length);

  // Starts with one reference.
  RequestCompletion();
  RequestCompletion(const RequestCompletion&) = delete;
  RequestCompletion& operator=(const RequestCompletion&) = delete;

  ULONG AddRef();
  ULONG Release();

  // The calls and their waits come from one thread at a time (Load's, then the worker);
  // the callback, Interrupt and EndInterrupt from any.
  //
  // Before a call that may go pending. False, arming nothing, when `interruptible` and
  // Interrupt has been called since the last EndInterrupt.
  bool Arm(bool interruptible);
  // The call armed last returned ERROR_IO_PENDING.
  void MarkPending() { pending_ = true; }
  // A call is pending: its end has not been waited for.
  bool Pending() const { return pending_; }
  // How a wait for the pending call ended.
  enum class WaitEnd {
    kCompleted,    // the call has ended; its result is in Succeeded
    kInterrupted,  // Interrupt was called first (interruptible waits only)
    kTimedOut,     // the time limit passed first; the call stays pending
  };
  // Waits for the pending call's end, up to `timeout_ms` (INFINITE: no limit).
  WaitEnd Wait(bool interruptible, DWORD timeout_ms = INFINITE);
  // Waits, interruptibly, for a send's answer: up to `timeout_ms`, and once the WinINet
  // reports the request sent (not every one does), no longer than `after_sent_ms` from then.
  WaitEnd WaitForAnswer(DWORD timeout_ms, DWORD after_sent_ms);
  // When the request was last reported sent (a GetTickCount reading); false when it was not.
  bool SentAt(DWORD* tick);
  // Waits `milliseconds` or until interrupted; false when interrupted.
  bool SleepUnlessInterrupted(DWORD milliseconds);
  // Whether the call that ended last succeeded, and its error code when it did not.
  bool Succeeded() const { return succeeded_; }
  DWORD Error() const { return error_; }

  // Ends interruptible waits, now and until EndInterrupt; called when the filter stops or the
  // transfer is aborted.
  void Interrupt();
  void EndInterrupt() { interrupted_ = false; }
  bool Interrupted() const { return interrupted_.load(); }

 private:
  ~RequestCompletion();
  void Complete(const INTERNET_ASYNC_RESULT& result);
  void Sent();
  // The wait of Wait and WaitForAnswer; `after_sent_ms` 0: no limit from the send.
  WaitEnd WaitWithin(bool interruptible, DWORD timeout_ms, DWORD after_sent_ms);

  LONG volatile references_;        // interlocked reference count
  platform::CriticalSection lock_;  // leaf lock: a completion or Interrupt and the event's resets
  bool pending_;                    // a call went pending and its end has not been waited for
  std::atomic<bool> completed_;     // the callback reported the armed call's end
  bool succeeded_;                  // that call's result, written before completed_ under lock_
  DWORD error_;                     // its error code when it failed, written with succeeded_
  std::atomic<bool> interrupted_;   // Interrupt was called and EndInterrupt not since
  bool sent_;                       // the request was reported sent, under lock_
  DWORD sent_at_;                   // when, last (GetTickCount), under lock_
  platform::Event signal_{platform::Event::Reset::Manual};  // set on completion and on Interrupt
};
