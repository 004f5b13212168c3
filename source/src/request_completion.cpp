#include "source/request_completion.h"

void CALLBACK RequestCompletion::StatusCallback(HINTERNET, DWORD_PTR context, DWORD status,
                                                LPVOID information, DWORD information_length) {
  auto* self = reinterpret_cast<RequestCompletion*>(context);
  if (self == nullptr) return;  // a handle of ours without a context reports nothing we wait for
  if (status == INTERNET_STATUS_REQUEST_COMPLETE) {
    if (information != nullptr && information_length >= sizeof(INTERNET_ASYNC_RESULT)) {
      self->Complete(*static_cast<const INTERNET_ASYNC_RESULT*>(information));
    }
  } else if (status == INTERNET_STATUS_HANDLE_CLOSING) {
    self->Release();  // the handle's reference: nothing more comes for it
  }
}

RequestCompletion::RequestCompletion()
    : references_(1), pending_(false), completed_(false), succeeded_(false), error_(0), interrupted_(false) {}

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

RequestCompletion::WaitEnd RequestCompletion::Wait(bool interruptible, DWORD timeout_ms) {
  for (;;) {
    {
      platform::AutoLock hold(&lock_);
      if (completed_) {
        pending_ = false;
        return WaitEnd::kCompleted;
      }
      if (interruptible && interrupted_) return WaitEnd::kInterrupted;
      // Completion and Interrupt set their flag and the event under this lock, so a reset
      // here loses neither.
      signal_.Clear();
    }
    // Only the armed call's end or Interrupt sets the event, so a wait that ends without
    // either has used up its time.
    if (!signal_.Wait(timeout_ms)) {
      platform::AutoLock hold(&lock_);
      if (completed_) continue;
      return WaitEnd::kTimedOut;
    }
  }
}

bool RequestCompletion::Pause(DWORD milliseconds) {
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
