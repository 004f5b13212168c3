#include "source/request_completion.h"

void CALLBACK RequestCompletion::StatusCallback(HINTERNET, DWORD_PTR context, DWORD status,
                                                LPVOID information, DWORD information_length) {
  auto* self = reinterpret_cast<RequestCompletion*>(context);
  if (self == nullptr) return;  // a handle of ours without a context reports nothing we wait for
  if (status == INTERNET_STATUS_REQUEST_COMPLETE) {
    if (information != nullptr && information_length >= sizeof(INTERNET_ASYNC_RESULT)) {
      self->Complete(*static_cast<const INTERNET_ASYNC_RESULT*>(information));
    }
  } else if (status == INTERNET_STATUS_REQUEST_SENT) {
    self->Sent();
  } else if (status == INTERNET_STATUS_HANDLE_CLOSING) {
    self->Release();  // the handle's reference: nothing more comes for it
  }
}

RequestCompletion::RequestCompletion()
    : references_(1),
      pending_(false),
      completed_(false),
      succeeded_(false),
      error_(0),
      interrupted_(false),
      sent_(false),
      sent_at_(0) {}

RequestCompletion::~RequestCompletion() = default;

ULONG RequestCompletion::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

ULONG RequestCompletion::Release() {
  LONG left = InterlockedDecrement(&references_);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

bool RequestCompletion::Arm(bool interruptible) {
  // No lock on the path of every read: a stale signal on the event is cleared by the next
  // wait, under the lock, before it sleeps.
  if (interruptible && interrupted_.load()) return false;
  completed_ = false;
  return true;
}

RequestCompletion::CallEnd RequestCompletion::Await(const Limit& limit, DWORD* error) {
  *error = 0;
  if (!pending_) return CallEnd::kSucceeded;
  const DWORD start = GetTickCount();
  for (;;) {
    DWORD left = INFINITE;
    {
      platform::AutoLock hold(&lock_);
      if (completed_) {
        pending_ = false;
        *error = error_;
        return succeeded_ ? CallEnd::kSucceeded : CallEnd::kFailed;
      }
      if (limit.interruptible && interrupted_) return CallEnd::kInterrupted;
      // The time left is counted anew after every wake, so a report of the send, which
      // also wakes the wait, takes none away.
      DWORD now = GetTickCount();
      if (limit.timeout_ms != INFINITE) {
        left = now - start < limit.timeout_ms ? limit.timeout_ms - (now - start) : 0;
      }
      if (limit.after_sent_ms != 0 && sent_) {
        DWORD since_sent = now - sent_at_;
        DWORD sent_left = since_sent < limit.after_sent_ms ? limit.after_sent_ms - since_sent : 0;
        if (sent_left < left) left = sent_left;
      }
      if (left == 0) return CallEnd::kTimedOut;
      // Completion, Interrupt and the send's report set their flag and the event under
      // this lock, so a reset here loses none of them.
      signal_.Clear();
    }
    signal_.Wait(left);
  }
}

bool RequestCompletion::SentAt(DWORD* tick) {
  platform::AutoLock hold(&lock_);
  *tick = sent_at_;
  return sent_;
}

bool RequestCompletion::SleepUnlessInterrupted(DWORD milliseconds) {
  {
    platform::AutoLock hold(&lock_);
    if (interrupted_) return false;
    signal_.Clear();
  }
  signal_.Wait(milliseconds);
  return !interrupted_.load();
}

void RequestCompletion::Interrupt() {
  platform::AutoLock hold(&lock_);
  interrupted_ = true;
  signal_.Set();
}

void RequestCompletion::Complete(const INTERNET_ASYNC_RESULT& result) {
  platform::AutoLock hold(&lock_);
  succeeded_ = result.dwResult != 0;
  error_ = succeeded_ ? 0 : result.dwError;
  completed_ = true;
  signal_.Set();
}

void RequestCompletion::Sent() {
  platform::AutoLock hold(&lock_);
  sent_ = true;
  sent_at_ = GetTickCount();
  signal_.Set();
}
