// HttpResponse: reopening the resource at a byte position with a Range request, when a
// body broke off and for OpenAt.
#include "source/http_response.h"
#include "source/range_opener.h"

HttpResponse::Step HttpResponse::Reconnect() {
  if (!EnsureCompletion()) {
    Fail(E_OUTOFMEMORY);
    return Step::kBroken;
  }
  if (!reopen_at_once_) {
    DWORD delay = kFirstResumeDelayMs << (attempts_ < 5 ? attempts_ : 5);
    if (delay > kMaxResumeDelayMs) delay = kMaxResumeDelayMs;
    if (!completion_->SleepUnlessInterrupted(delay)) return Step::kInterrupted;
  }
  reopen_at_once_ = false;
  ++attempts_;

  // The rest comes from where the body was finally served, after redirects.
  WCHAR headers[400];
  bool pending = false;
  ULONGLONG end = 0;  // unbounded
  if (window_ > 0) end = length_.load() - position_ > window_ ? position_ + window_ : length_.load();
  if (!RangeOpener::WriteHeaders(head_, position_, headers, 400, end) ||
      !StartRequest(final_, headers, &pending)) {
    CloseRequest();
    Break(break_error_);
    return Step::kBroken;
  }
  // A send that answered at once is checked the same way as one that went pending.
  phase_ = Phase::kSending;
  return CheckReopened();
}

HttpResponse::Step HttpResponse::CheckReopened() {
  // As for the first answer: the head within the receive time-out of the request going out.
  DWORD error = 0;
  switch (AwaitAnswer(&error)) {
    case RequestCompletion::CallEnd::kInterrupted:
      return Step::kInterrupted;
    case RequestCompletion::CallEnd::kTimedOut:
    case RequestCompletion::CallEnd::kFailed:
      Break(break_error_);
      return Step::kBroken;
    case RequestCompletion::CallEnd::kSucceeded:
      break;
  }
  RangeOpener::Part part;
  switch (RangeOpener::Check(request_fields_, head_, position_, &part)) {
    case RangeOpener::Answer::kBusy:
      Break(break_error_);
      return Step::kBroken;
    case RangeOpener::Answer::kRefused:
      Fail(HRESULT_FROM_WIN32(break_error_));
      return Step::kBroken;
    case RangeOpener::Answer::kPart:
      break;
  }
  until_ = part.end;
  phase_ = Phase::kReading;
  return Step::kResumed;
}
