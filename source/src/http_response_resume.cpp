// HttpResponse: reopening the resource at a byte position with a Range request, when a
// body broke off and for OpenAt, and the first answer to a start asked for.
#include "source/http_response.h"
#include "source/range_opener.h"
#include "source/wide_text.h"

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

bool HttpResponse::TakeStartAnswer() {
  // Any other success is the whole body: the server ignored the range, or the If-Range
  // named another version than the one it has now.
  if (head_.status != 206) return true;
  const FinalHead kept = FinalHead::Kept(start_validator_);
  RangeOpener::Part part;
  if (RangeOpener::Check(Head(), kept, start_asked_, &part) != RangeOpener::Answer::kPart) {
    WideText(failure_text_, sizeof(failure_text_) / sizeof(failure_text_[0]))
        .Append("the server's part is not the one asked for (from byte ")
        .Append(start_asked_)
        .Append(" of that version)");
    return false;
  }
  // The part's own Content-Length is the rest; the resource is what a later resume of a
  // break asks of, with the validator the part was checked against.
  start_ = start_asked_;
  position_ += start_;
  head_.has_length = true;
  head_.length = part.total;
  head_.accepts_ranges = true;
  if (head_.validator[0] == 0) {
    lstrcpynW(head_.validator, kept.validator, 256);
    head_.validator_is_etag = kept.validator_is_etag;
  }
  length_ = part.total;
  has_length_ = true;
  return true;
}
