// HttpResponse: heads that came as body bytes. Some WinINets take an interim answer (102,
// 103) for the final one and hand the rest of the exchange over as its body, unframed;
// some make up a head for a reply whose status line they do not know (an ICY server's)
// and hand the rest of its head over the same way.
#include <cstring>
#include <new>

#include "source/body_head.h"
#include "source/http_response.h"
#include "source/response_fields.h"
#include "source/wide_text.h"

namespace {

// The most bytes of heads looked at in a body.
constexpr DWORD kMaxBodyHead = 64 * 1024;

bool IsInterim(DWORD status) { return status >= 100 && status < 200 && status != 101; }

// Whether the last of the comma-separated codings is "chunked".
bool EndsInChunked(const WCHAR* codings) {
  const WCHAR* last = codings;
  for (const WCHAR* p = codings; *p != 0; ++p) {
    if (*p == ',') last = p + 1;
  }
  while (*last == ' ' || *last == '\t') ++last;
  WCHAR coding[8];
  int length = 0;
  for (; last[length] != 0 && last[length] != ' ' && last[length] != '\t' && length < 7; ++length) {
    coding[length] = last[length];
  }
  coding[length] = 0;
  const WCHAR* rest = last + length;
  while (*rest == ' ' || *rest == '\t') ++rest;
  return *rest == 0 && SameTextIgnoringCase(coding, WSTR("chunked"));
}

}  // namespace

DWORD HttpResponse::HeadTimeLeft() const {
  DWORD since = GetTickCount() - head_since_;
  return since < kReceiveTimeoutMs ? kReceiveTimeoutMs - since : 0;
}

bool HttpResponse::ReadPastInterimAnswers() {
  if (!IsInterim(QueryStatus(request_))) return true;
  // An interim answer has no body: one the client framed cannot carry the rest.
  WCHAR field[64];
  if (QueryText(request_, HTTP_QUERY_CONTENT_LENGTH, field, 64) ||
      QueryText(request_, HTTP_QUERY_TRANSFER_ENCODING, field, 64)) {
    SetFailureFromError(ERROR_HTTP_INVALID_SERVER_RESPONSE);
    return false;
  }
  auto* bytes = new (std::nothrow) BYTE[kMaxBodyHead];
  body_head_ = new (std::nothrow) BodyHead;
  if (bytes == nullptr || body_head_ == nullptr) {
    delete[] bytes;
    SetFailureFromError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  // Heads, the interim ones skipped, up to the final one; all within the head's time.
  DWORD error = ERROR_HTTP_INVALID_SERVER_RESPONSE;
  DWORD filled = 0;
  bool reached = false;
  while (!reached) {
    DWORD size = 0;
    BodyHead::Scan scan = BodyHead::Find(bytes, filled, /*status_line=*/true, &size);
    if (scan == BodyHead::Scan::kNotAHead) break;
    if (scan == BodyHead::Scan::kComplete) {
      if (!body_head_->Take(bytes, size, /*status_line=*/true)) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        break;
      }
      filled -= size;
      std::memmove(bytes, bytes + size, filled);
      reached = !IsInterim(body_head_->Status());
      continue;
    }
    if (filled == kMaxBodyHead) break;
    DWORD got = 0;
    Step step = ReadStep(bytes + filled, kMaxBodyHead - filled, &got, HeadTimeLeft());
    if (step == Step::kInterrupted || aborted_.load()) {
      error = ERROR_INTERNET_OPERATION_CANCELLED;
      break;
    }
    if (step == Step::kBroken) {
      error = static_cast<DWORD>(failure_ & 0xFFFF);
      break;
    }
    if (step == Step::kEndOfBody) break;
    filled += got;
  }
  // What follows the final head is the start of its body, framed as that head says.
  if (reached) Keep(bytes, filled);
  delete[] bytes;
  if (!reached || phase_.load() == Phase::kFailed) {
    SetFailureFromError(reached ? ERROR_NOT_ENOUGH_MEMORY : error);
    return false;
  }
  return true;
}

void HttpResponse::FrameKeptBody() {
  // The client frames nothing behind a head read from the body: the chunks are decoded
  // and the length is counted here, from the bytes that came with the head on.
  WCHAR codings[256];
  dechunk_ = body_head_->Text(HTTP_QUERY_TRANSFER_ENCODING, codings, 256) && EndsInChunked(codings);
  if (dechunk_ && kept_size_ > 0) kept_size_ = chunks_.Decode(kept_, kept_size_);
  if (has_length_.load() && kept_size_ > length_.load()) kept_size_ = static_cast<DWORD>(length_.load());
  position_ = kept_size_;
}

void HttpResponse::ForgetBodyHead() {
  delete body_head_;
  body_head_ = nullptr;
  delete icy_head_;
  icy_head_ = nullptr;
  kept_size_ = 0;
}

void HttpResponse::TakeBodyHead() {
  // The rest of an ICY head is fields, one of them "icy-", then an empty line. Anything
  // else is a body: a real "HTTP/1.0 200 OK" with no fields looks the same to the client,
  // and its body is handed out whole. A body is told as soon as its first bytes show it.
  auto* bytes = new (std::nothrow) BYTE[kMaxBodyHead];
  if (bytes == nullptr) {
    Fail(E_OUTOFMEMORY);
    return;
  }
  DWORD filled = 0;
  DWORD size = 0;
  BodyHead::Scan scan = BodyHead::Scan::kIncomplete;
  while (scan == BodyHead::Scan::kIncomplete && filled < kMaxBodyHead && !aborted_.load()) {
    DWORD got = 0;
    if (ReadStep(bytes + filled, kMaxBodyHead - filled, &got, HeadTimeLeft()) != Step::kData) break;
    filled += got;
    scan = BodyHead::Find(bytes, filled, /*status_line=*/false, &size);
  }
  auto* head = new (std::nothrow) BodyHead;
  bool icy = head != nullptr && scan == BodyHead::Scan::kComplete &&
             head->Take(bytes, size, /*status_line=*/false) && head->NamesFieldStartingWith("icy-");
  if (icy) {
    // Its fields are the answer's: the station's name, the metadata's interval.
    delete icy_head_;
    icy_head_ = head;
    head_.metaint = FinalHead::Read(*icy_head_, /*in_body=*/true).metaint;
    Keep(bytes + size, filled - size);
  } else {
    delete head;
    Keep(bytes, filled);
  }
  delete[] bytes;
}
