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
  enum class CallEnd {
    kSucceeded,    // the call ended well, or none was pending
    kFailed,       // the call ended with an error
    kInterrupted,  // Interrupt was called first (interruptible waits only); the call stays pending
    kTimedOut,     // the time limit passed first; the call stays pending
  };
  // How long a wait may last.
  struct Limit {
    bool interruptible;   // Interrupt ends the wait
    DWORD timeout_ms;     // the longest wait; INFINITE: no limit
    DWORD after_sent_ms;  // once the WinINet reports the request sent (not every one does), no
                          // longer than this from then; 0: no such limit
  };
  // Waits for the pending call's end within `limit`; a failed call's error code goes to
  // *error. Returns at once when no call is pending.
  CallEnd Await(const Limit& limit, DWORD* error);
  // When the request was last reported sent (a GetTickCount reading); false when it was not.
  bool SentAt(DWORD* tick);
  // Waits `milliseconds` or until interrupted; false when interrupted.
  bool SleepUnlessInterrupted(DWORD milliseconds);

  // Ends interruptible waits, now and until EndInterrupt; called when the filter stops or the
  // transfer is aborted.
  void Interrupt();
  void EndInterrupt() { interrupted_ = false; }
  bool Interrupted() const { return interrupted_.load(); }

 private:
  ~RequestCompletion();
  void Complete(const INTERNET_ASYNC_RESULT& result);
  void Sent();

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
