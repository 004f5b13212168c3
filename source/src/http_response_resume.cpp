// HttpResponse: resuming a body that broke off, with a Range request for the rest.
#include <new>

#include "source/http_response.h"
#include "source/request_completion.h"
#include "source/response_fields.h"
#include "source/wide_text.h"

namespace {

// The resumed answer's Content-Range, "bytes first-last/total".
bool ParseContentRange(const WCHAR* text, ULONGLONG* first, ULONGLONG* total) {
  const WCHAR* p = text;
  while (*p == ' ') ++p;
  if (!StartsWithIgnoringCase(p, WSTR("bytes"))) return false;
  p += 5;
  ULONGLONG last = 0;
  if (!ParseNumber(p, first, &p) || *p++ != '-') return false;
  if (!ParseNumber(p, &last, &p) || *p++ != '/') return false;
  if (!ParseNumber(p, total, &p)) return false;
  return last >= *first && last < *total;
}

}  // namespace

bool HttpResponse::CanReopenWithRange() const {
  // Without a length the end of the body cannot be told from a break; without ranges or
  // a validator the rest could not be asked for, or could belong to another version.
  return (status_ == 200 || status_ == 206) && has_length_.load() && accepts_ranges_ && validator_[0] != 0;
}

HttpResponse::Step HttpResponse::Reconnect() {
  if (completion_ == nullptr) {
    auto* completion = new (std::nothrow) RequestCompletion;
    if (completion == nullptr) {
      Fail(E_OUTOFMEMORY);
      return Step::kBroken;
    }
    Install(nullptr, nullptr, completion);
  }
  DWORD delay = kFirstResumeDelayMs << (attempts_ < 5 ? attempts_ : 5);
  if (delay > kMaxResumeDelayMs) delay = kMaxResumeDelayMs;
  if (!completion_->SleepUnlessInterrupted(delay)) return Step::kInterrupted;
  ++attempts_;

  // The rest comes from where the body was finally served, after redirects.
  WCHAR headers[400];
  WideText lines(headers, 400);
  lines.Append("Range: bytes=").Append(position_).Append("-\r\nIf-Range: ").Append(validator_).Append("\r\n");
  bool pending = false;
  if (!lines.Complete() || !StartRequest(final_, headers, &pending)) {
    CloseRequest();
    Break(break_error_);
    return Step::kBroken;
  }
  // A send that answered at once is checked the same way as one that went pending.
  phase_ = Phase::kSending;
  return CheckResumed();
}

HttpResponse::Step HttpResponse::CheckResumed() {
  RequestCompletion* completion = completion_;
  if (completion->Pending()) {
    // As for the first answer: the head within the receive time-out of the request going out.
    switch (completion->WaitForAnswer(kConnectTimeoutMs + kReceiveTimeoutMs, kReceiveTimeoutMs)) {
      case RequestCompletion::WaitEnd::kInterrupted:
        return Step::kInterrupted;
      case RequestCompletion::WaitEnd::kTimedOut:
        Break(break_error_);
        return Step::kBroken;
      case RequestCompletion::WaitEnd::kCompleted:
        if (!completion->Succeeded()) {
          Break(break_error_);
          return Step::kBroken;
        }
        break;
    }
  }
  DWORD status = QueryStatus(request_);
  if (status == 0 || status >= 500 || status == 408 || status == 429) {
    // The server is there but busy or failing for now: worth another attempt.
    Break(break_error_);
    return Step::kBroken;
  }
  // Only the rest of the same resource, from exactly where it broke off, is spliced on:
  // a whole new answer (200), another version or another range would corrupt the stream.
  bool spliced = status == 206;
  if (spliced) {
    WCHAR field[256];
    ULONGLONG first = 0;
    ULONGLONG total = 0;
    spliced = QueryText(request_, HTTP_QUERY_CONTENT_RANGE, field, 256) &&
              ParseContentRange(field, &first, &total) && first == position_ && total == length_.load();
    // A 206 repeats the ETag a 200 would carry: a part that names none after an answer
    // that had one may be of another version. Otherwise it must carry the validator it
    // was asked for, where it names one.
    if (spliced && had_etag_ && !QueryText(request_, HTTP_QUERY_ETAG, field, 256)) spliced = false;
    if (spliced &&
        QueryText(request_, validator_is_etag_ ? HTTP_QUERY_ETAG : HTTP_QUERY_LAST_MODIFIED, field, 256)) {
      spliced = SameText(field, validator_);
    }
  }
  if (!spliced) {
    Fail(HRESULT_FROM_WIN32(break_error_));
    return Step::kBroken;
  }
  phase_ = Phase::kReading;
  return Step::kResumed;
}
