// HttpResponse: opening the URL, sending a request and reading the final response's head.
#include <new>

#include "source/body_head.h"
#include "source/failure_text.h"
#include "source/http_response.h"
#include "source/request_completion.h"
#include "source/response_fields.h"
#include "source/url_target.h"
#include "source/wide_text.h"

namespace {

const WCHAR kVerb[] = WSTR("GET");
const WCHAR kEmptyReferrer[] = WSTR("");

bool IsRedirect(DWORD status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// "bytes" among the comma-separated units of Accept-Ranges.
bool NamesBytes(const WCHAR* units) {
  const WCHAR* p = units;
  while (*p != 0) {
    while (*p == ' ' || *p == ',') ++p;
    WCHAR unit[16];
    int length = 0;
    while (*p != 0 && *p != ',' && *p != ' ') {
      if (length < 15) unit[length++] = *p;
      ++p;
    }
    unit[length] = 0;
    if (SameTextIgnoringCase(unit, WSTR("bytes"))) return true;
  }
  return false;
}

}  // namespace

HRESULT HttpResponse::Open(const WCHAR* url, const WCHAR* user, const WCHAR* password) {
  if (phase_ != Phase::kClosed || session_ == nullptr) return E_UNEXPECTED;
  DWORD error = 0;
  bool split = origin_.Split(url, &error);
  // The URL's own credentials stand in for the host's; neither is kept in the URL text.
  if (split && user == nullptr && password == nullptr && origin_.user[0] != 0) {
    user = origin_.user;
    password = origin_.password;
  }
  const bool copied = !split || (user_.Set(user) && password_.Set(password));
  WipeText(origin_.password);
  if (!split) {
    SetFailureFromError(error);
    return E_FAIL;
  }
  if (!copied) {
    SetFailureFromError(ERROR_NOT_ENOUGH_MEMORY);
    return E_OUTOFMEMORY;
  }
  lstrcpynW(final_url_, url, kMaxUrlChars + 1);
  final_ = origin_;

  // Redirects are followed here rather than by WinINet: some never stop following a loop,
  // and credentials must not go to another server.
  for (int redirects = 0;; ++redirects) {
    HRESULT hr = SendAndWait(final_, nullptr);
    if (FAILED(hr)) return hr;
    WCHAR location[kMaxUrlChars + 1];
    if (!IsRedirect(HeadStatus()) || !HeadText(HTTP_QUERY_LOCATION, location, kMaxUrlChars + 1)) break;
    CloseRequest();
    ForgetBodyHead();
    WCHAR next[kMaxUrlChars + 1];
    if (redirects == kMaxRedirects || !ResolveLocation(final_url_, location, next, kMaxUrlChars + 1)) {
      SetFailureFromError(ERROR_HTTP_REDIRECT_FAILED);
      return E_FAIL;
    }
    UrlTarget target;
    if (!target.Split(next, &error)) {
      SetFailureFromError(ERROR_HTTP_REDIRECT_FAILED);
      return E_FAIL;
    }
    lstrcpynW(final_url_, next, kMaxUrlChars + 1);
    final_ = target;
  }
  // A request that cannot be sent, or an error page, must not look like a stream.
  if (!ReadHead()) {
    CloseRequest();
    return E_FAIL;
  }
  phase_ = Phase::kReading;
  if (body_head_ != nullptr) {
    FrameKeptBody();
  } else if (head_may_be_made_up_) {
    TakeBodyHead();
  }
  // A body that failed before its first byte, or an abort, fails the Load with its reason.
  if (aborted_.load() || (phase_.load() == Phase::kFailed && kept_size_ == 0)) {
    HRESULT hr = aborted_.load() ? E_ABORT : E_FAIL;
    SetFailureFromError(aborted_.load() ? ERROR_INTERNET_OPERATION_CANCELLED
                                        : static_cast<DWORD>(failure_ & 0xFFFF));
    CloseRequest();
    phase_ = Phase::kClosed;
    return hr;
  }
  return S_OK;
}

HRESULT HttpResponse::SendAndWait(const UrlTarget& target, const WCHAR* extra_headers) {
  if (completion_ == nullptr) {
    auto* completion = new (std::nothrow) RequestCompletion;
    if (completion == nullptr) {
      SetFailureFromError(ERROR_NOT_ENOUGH_MEMORY);
      return E_OUTOFMEMORY;
    }
    Install(nullptr, nullptr, completion);
  }
  bool pending = false;
  if (!StartRequest(target, extra_headers, &pending)) {
    SetFailureFromError(GetLastError());
    CloseRequest();
    return E_FAIL;
  }
  // The head must be complete within the receive time-out of the request's going out,
  // however the server paces it; connecting has its own time-out before that.
  if (pending) {
    switch (completion_->WaitForAnswer(kConnectTimeoutMs + kReceiveTimeoutMs, kReceiveTimeoutMs)) {
      case RequestCompletion::WaitEnd::kInterrupted:
        SetFailureFromError(ERROR_INTERNET_OPERATION_CANCELLED);
        CloseRequest();
        return E_ABORT;
      case RequestCompletion::WaitEnd::kTimedOut:
        SetFailureFromError(ERROR_INTERNET_TIMEOUT);
        CloseRequest();
        return E_FAIL;
      case RequestCompletion::WaitEnd::kCompleted:
        if (!completion_->Succeeded()) {
          SetFailureFromError(completion_->Error());
          CloseRequest();
          return E_FAIL;
        }
        break;
    }
  }
  if (!completion_->SentAt(&head_since_)) head_since_ = GetTickCount();
  if (!ReadPastInterimAnswers()) {
    HRESULT hr = aborted_.load() ? E_ABORT : E_FAIL;
    CloseRequest();
    ForgetBodyHead();
    return hr;
  }
  return S_OK;
}

bool HttpResponse::StartRequest(const UrlTarget& target, const WCHAR* extra_headers, bool* pending) {
  *pending = false;
  // An https URL goes over TLS: plain HTTP to a TLS port can only fail, and would send
  // the credentials unprotected. Server credentials go to the URL's own server only.
  DWORD flags = kRequestFlags | (target.secure ? INTERNET_FLAG_SECURE : 0);
  bool with_credentials = target.SameServer(origin_);
  const WCHAR* user = with_credentials ? user_.Get() : nullptr;
  const WCHAR* password = with_credentials ? password_.Get() : nullptr;
  HINTERNET connection =
      InternetConnectW(session_, target.host, target.port, user, password, INTERNET_SERVICE_HTTP, flags, 0);
  if (connection == nullptr) return false;
  HINTERNET request = HttpOpenRequestW(connection, kVerb, target.object, nullptr, kEmptyReferrer, nullptr,
                                       flags, reinterpret_cast<DWORD_PTR>(completion_));
  if (request == nullptr) {
    DWORD error = GetLastError();
    InternetCloseHandle(connection);
    SetLastError(error);
    return false;
  }
  completion_->AddRef();  // the handle's, given back by its closing callback (which only a close brings)
  Install(connection, request, completion_);
  DWORD connect_timeout = kConnectTimeoutMs;
  DWORD receive_timeout = kReceiveTimeoutMs;
  InternetSetOptionW(request, INTERNET_OPTION_CONNECT_TIMEOUT, &connect_timeout, sizeof(connect_timeout));
  InternetSetOptionW(request, INTERNET_OPTION_RECEIVE_TIMEOUT, &receive_timeout, sizeof(receive_timeout));
  completion_->Arm(/*interruptible=*/false);
  DWORD headers_length = extra_headers != nullptr ? static_cast<DWORD>(lstrlenW(extra_headers)) : 0;
  if (HttpSendRequestW(request, extra_headers, headers_length, nullptr, 0)) return true;
  if (GetLastError() != ERROR_IO_PENDING) return false;
  completion_->MarkPending();
  *pending = true;
  return true;
}

DWORD HttpResponse::HeadStatus() {
  return body_head_ != nullptr ? body_head_->Status() : QueryStatus(request_);
}

bool HttpResponse::HeadText(DWORD field, WCHAR* text, DWORD chars) {
  return body_head_ != nullptr ? body_head_->Text(field, text, chars)
                               : QueryText(request_, field, text, chars);
}

bool HttpResponse::ReadHead() {
  DWORD status = HeadStatus();
  if (status < 100) {
    SetFailureFromError(ERROR_HTTP_INVALID_SERVER_RESPONSE);
    return false;
  }
  if (status < 200 || status > 299) {
    WCHAR reason[128];
    HeadText(HTTP_QUERY_STATUS_TEXT, reason, 128);
    WideText text(failure_text_, sizeof(failure_text_) / sizeof(failure_text_[0]));
    text.Append("HTTP ").Append(static_cast<ULONGLONG>(status));
    if (reason[0] != 0) text.Append(" ").Append(reason);
    return false;
  }
  status_ = status;
  WCHAR field[256];
  ULONGLONG length = 0;
  const WCHAR* end = nullptr;
  // A transfer coding frames the body instead; the length then says nothing of it.
  const bool coded = HeadText(HTTP_QUERY_TRANSFER_ENCODING, field, 256);
  const bool names_length = HeadText(HTTP_QUERY_CONTENT_LENGTH, field, 256);
  if (!coded && names_length && ParseNumber(field, &length, &end)) {
    length_ = length;
    has_length_ = true;
  }
  if (HeadText(HTTP_QUERY_ACCEPT_RANGES, field, 256)) accepts_ranges_ = NamesBytes(field);
  // If-Range takes a strong validator only: a weak ETag gives way to Last-Modified.
  validator_[0] = 0;
  had_etag_ = HeadText(HTTP_QUERY_ETAG, field, 256);
  if (had_etag_ && field[0] == '"') {
    lstrcpynW(validator_, field, 256);
    validator_is_etag_ = true;
  } else if (HeadText(HTTP_QUERY_LAST_MODIFIED, field, 256)) {
    lstrcpynW(validator_, field, 256);
    validator_is_etag_ = false;
  }
  // Some WinINets take a reply whose status line they do not know (an ICY server's) for
  // "HTTP/1.0 200 OK" with no fields and hand the rest of its head over as body bytes.
  // Such a head is told by what it lacks, not by its raw text, which one of them builds in
  // time that grows with the square of the fields' number.
  WCHAR version[16];
  WCHAR words[16];
  head_names_nothing_ =
      body_head_ == nullptr && !coded && !names_length && !HeadText(HTTP_QUERY_CONTENT_TYPE, field, 256);
  head_may_be_made_up_ = head_names_nothing_ && status == 200 && HeadText(HTTP_QUERY_VERSION, version, 16) &&
                         SameText(version, WSTR("HTTP/1.0")) && HeadText(HTTP_QUERY_STATUS_TEXT, words, 16) &&
                         SameText(words, WSTR("OK"));
  return true;
}

void HttpResponse::SetFailureFromError(DWORD error) {
  WideText(failure_text_, sizeof(failure_text_) / sizeof(failure_text_[0])).Append(FailureTextOf(error));
}
