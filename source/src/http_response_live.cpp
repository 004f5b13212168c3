// HttpResponse: a live stream's drops and returns, and the reason an error answer's body
// gives.
#include "source/body_head.h"
#include "source/byte_text.h"
#include "source/http_response.h"
#include "source/secret_text.h"
#include "source/wide_text.h"

bool HttpResponse::CanReconnect() const {
  // A body with a length has its end and its resume; only one without is a live stream.
  return live_.reconnect && !has_length_.load() && !aborted_.load() && phase_.load() == Phase::kReading;
}

void HttpResponse::Drop(HRESULT reason) {
  CloseRequest();
  delete body_head_;
  body_head_ = nullptr;
  delete icy_head_;
  icy_head_ = nullptr;
  drop_reason_ = reason;
  dropped_at_ = GetTickCount();
  live_attempts_ = 0;
  phase_ = Phase::kReconnecting;
  if (observer_ != nullptr) observer_->StreamDropped(reason);
}

HttpResponse::Step HttpResponse::ReconnectLive() {
  if (live_.max_attempts != 0 && live_attempts_ >= live_.max_attempts) {
    // A stream the server ended and that did not come back has broken off all the same.
    Fail(SUCCEEDED(drop_reason_) ? HRESULT_FROM_WIN32(ERROR_INTERNET_CONNECTION_ABORTED) : drop_reason_);
    return Step::kBroken;
  }
  if (!EnsureCompletion()) {
    Fail(E_OUTOFMEMORY);
    return Step::kBroken;
  }
  const int doublings = live_attempts_ < 6 ? static_cast<int>(live_attempts_) : 6;
  DWORD delay = kFirstReconnectDelayMs << doublings;
  if (delay > kMaxReconnectDelayMs) delay = kMaxReconnectDelayMs;
  if (!completion_->SleepUnlessInterrupted(delay)) return Step::kInterrupted;
  ++live_attempts_;

  // From the URL the host gave again: a redirect may lead elsewhere this time.
  final_ = origin_;
  lstrcpynW(final_url_, url_, kMaxUrlChars + 1);
  HRESULT hr = SendFollowingRedirects(GetHeaders());
  if (hr == E_ABORT || (FAILED(hr) && completion_ != nullptr && completion_->Interrupted())) {
    CloseRequest();
    phase_ = Phase::kReconnecting;
    return Step::kInterrupted;
  }
  if (FAILED(hr) || phase_.load() != Phase::kReading) {
    // Refused (a 404 or 503 while the mount is away), unreachable, or broken at once: an
    // attempt like any other.
    CloseRequest();
    failure_ = S_OK;
    phase_ = Phase::kReconnecting;
    return Step::kBroken;
  }
  reopened_ = true;
  reopened_gap_ms_ = GetTickCount() - dropped_at_;
  reopened_after_ = live_attempts_;
  return Step::kResumed;
}

bool HttpResponse::TakeReopened(DWORD* gap_ms, ULONG* attempts) {
  if (!reopened_) return false;
  reopened_ = false;
  *gap_ms = reopened_gap_ms_;
  *attempts = reopened_after_;
  return true;
}

void HttpResponse::AppendReason() {
  // Only plain text says something in a line: an HTML page's first line is markup.
  WCHAR type[64];
  if (!Head().Text(HTTP_QUERY_CONTENT_TYPE, type, 64) || !StartsWithIgnoringCase(type, WSTR("text/plain")))
    return;
  BYTE bytes[kMaxReasonBytes];
  DWORD filled = 0;
  DWORD since = GetTickCount();
  for (;;) {
    DWORD elapsed = GetTickCount() - since;
    if (elapsed >= kReasonTimeoutMs || filled == kMaxReasonBytes) break;
    DWORD got = 0;
    if (ReadStep(bytes + filled, kMaxReasonBytes - filled, &got, kReasonTimeoutMs - elapsed) != Step::kData)
      break;
    filled += got;
    bool line_ended = false;
    for (DWORD i = 0; i < filled && !line_ended; ++i) line_ended = bytes[i] == '\r' || bytes[i] == '\n';
    if (line_ended) break;
  }
  // The first line, without white space around it, as it may be shown: no control byte
  // in it, and not cut in the middle of nowhere.
  DWORD start = 0;
  while (start < filled && (bytes[start] == ' ' || bytes[start] == '\t')) ++start;
  DWORD end = start;
  while (end < filled && bytes[end] != '\r' && bytes[end] != '\n') ++end;
  while (end > start && (bytes[end - 1] == ' ' || bytes[end - 1] == '\t')) --end;
  const bool whole = end < filled || filled < kMaxReasonBytes;
  if (end == start || !whole) return;
  for (DWORD i = start; i < end; ++i) {
    if (bytes[i] < 0x20 || bytes[i] == 0x7F) return;
  }
  WCHAR line[kMaxReasonBytes + 1];
  WideText decoded(line, kMaxReasonBytes + 1);
  AppendBytesAsText(bytes + start, end - start, &decoded);
  WideText text(failure_text_ + lstrlenW(failure_text_),
                sizeof(failure_text_) / sizeof(failure_text_[0]) - lstrlenW(failure_text_));
  text.Append(": ").Append(line, kMaxReasonChars);
}
