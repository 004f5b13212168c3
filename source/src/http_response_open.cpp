// HttpResponse: opening the URL, sending a request and reading the final response's head.
#include <new>

#include "inetsource/inetsource.h"
#include "source/body_head.h"
#include "source/failure_text.h"
#include "source/http_response.h"
#include "source/range_opener.h"
#include "source/url_target.h"
#include "source/wide_text.h"

namespace {

const WCHAR kVerb[] = WSTR("GET");
const WCHAR kEmptyReferrer[] = WSTR("");

bool IsRedirect(DWORD status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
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
  lstrcpynW(url_, url, kMaxUrlChars + 1);
  lstrcpynW(final_url_, url, kMaxUrlChars + 1);
  final_ = origin_;
  WCHAR headers[kMaxFirstHeaderChars];
  HRESULT hr = SendFollowingRedirects(FirstHeaders(headers, kMaxFirstHeaderChars));
  if (SUCCEEDED(hr) && start_asked_ > 0 && !TakeStartAnswer()) {
    CloseRequest();
    ForgetBodyHead();
    phase_ = Phase::kClosed;
    hr = INETSOURCE_E_START_REFUSED;
  }
  // The start is asked for by the first request alone: a live stream's reconnects are new.
  start_asked_ = 0;
  if (FAILED(hr)) return hr;
  // A body that failed before its first byte, or an abort, fails the Load with its reason.
  if (aborted_.load() || (phase_.load() == Phase::kFailed && kept_size_ == 0)) {
    const bool aborted = aborted_.load();
    SetFailureFromError(aborted ? ERROR_INTERNET_OPERATION_CANCELLED : static_cast<DWORD>(failure_ & 0xFFFF));
    CloseRequest();
    phase_ = Phase::kClosed;
    return aborted ? E_ABORT : E_FAIL;
  }
  return S_OK;
}

HRESULT HttpResponse::SendFollowingRedirects(const WCHAR* extra_headers) {
  // Redirects are followed here rather than by WinINet: some never stop following a loop,
  // and credentials must not go to another server.
  DWORD error = 0;
  for (int redirects = 0;; ++redirects) {
    HRESULT hr = SendAndWait(final_, extra_headers);
    if (FAILED(hr)) return hr;
    WCHAR location[kMaxUrlChars + 1];
    if (!IsRedirect(Head().Status()) || !Head().Text(HTTP_QUERY_LOCATION, location, kMaxUrlChars + 1)) break;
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
  // A body too short for the first window's start (an empty one) is asked for whole.
  if (window_ > 0 && start_asked_ == 0 && Head().Status() == 416) return AskWhole();
  // A request that cannot be sent, or an error page, must not look like a stream.
  if (!ReadHead()) {
    // A 416 to a start asked for: the host may ask again from the start.
    const bool start_refused = start_asked_ > 0 && Head().Status() == 416;
    CloseRequest();
    ForgetBodyHead();
    return start_refused ? INETSOURCE_E_START_REFUSED : E_FAIL;
  }
  if (window_ > 0 && start_asked_ == 0 && !TakeFirstWindow()) return AskWhole();
  phase_ = Phase::kReading;
  position_ = 0;
  dechunk_ = false;
  chunks_ = ChunkDecoder();
  if (body_head_ != nullptr) {
    FrameKeptBody();
  } else if (head_.may_be_made_up) {
    TakeBodyHead();
  }
  return S_OK;
}

const WCHAR* HttpResponse::GetHeaders() const {
  return live_.metadata ? WSTR("Icy-MetaData: 1\r\n") : nullptr;
}

HRESULT HttpResponse::AskWhole() {
  CloseRequest();
  ForgetBodyHead();
  window_ = 0;
  return SendFollowingRedirects(GetHeaders());
}

bool HttpResponse::TakeFirstWindow() {
  if (head_.status != 206) {
    until_ = length_.load();  // the whole body came: the server takes no ranges, or ignored this one
    return true;
  }
  RangeOpener::Part part;
  if (head_.coded || !RangeOpener::ReadPart(Head(), &part) || part.first != 0) return false;
  head_.length = part.total;
  head_.has_length = true;
  head_.accepts_ranges = true;  // it just served one
  // Without a validator the next window could come from another version.
  if (!RangeOpener::CanReopen(head_)) return false;
  length_ = part.total;
  has_length_ = true;
  until_ = part.end;
  return true;
}

const WCHAR* HttpResponse::FirstHeaders(WCHAR* text, DWORD chars) const {
  if (start_asked_ == 0 && window_ == 0) return GetHeaders();
  WideText lines(text, chars);
  if (GetHeaders() != nullptr) lines.Append(GetHeaders());
  if (start_asked_ == 0) {
    // The first window: no version is known yet for an If-Range.
    lines.Append("Range: bytes=0-").Append(window_ - 1).Append("\r\n");
    return lines.Complete() ? text : nullptr;
  }
  const std::size_t used = lines.Length();
  if (!lines.Complete() || !RangeOpener::WriteHeaders(FinalHead::Kept(start_validator_), start_asked_,
                                                      text + used, static_cast<DWORD>(chars - used))) {
    return nullptr;
  }
  return text;
}

void HttpResponse::SetStart(ULONGLONG start, const WCHAR* validator) {
  start_asked_ = validator != nullptr ? start : 0;
  lstrcpynW(start_validator_, validator != nullptr ? validator : WSTR(""), 256);
}

void HttpResponse::SetLiveOptions(const LiveOptions& options, DropObserver* observer) {
  live_ = options;
  observer_ = observer;
}

const HeadFields& HttpResponse::Fields() const {
  if (icy_head_ != nullptr) return *icy_head_;
  return Head();
}

bool HttpResponse::EnsureCompletion() {
  if (completion_ != nullptr) return true;
  auto* completion = new (std::nothrow) RequestCompletion;
  if (completion == nullptr) return false;
  Install(nullptr, nullptr, completion);
  return true;
}

RequestCompletion::CallEnd HttpResponse::AwaitAnswer(DWORD* error) {
  return completion_->Await(
      {/*interruptible=*/true, kConnectTimeoutMs + kReceiveTimeoutMs, kReceiveTimeoutMs}, error);
}

HRESULT HttpResponse::SendAndWait(const UrlTarget& target, const WCHAR* extra_headers) {
  if (!EnsureCompletion()) {
    SetFailureFromError(ERROR_NOT_ENOUGH_MEMORY);
    return E_OUTOFMEMORY;
  }
  bool pending = false;
  if (!StartRequest(target, extra_headers, &pending)) {
    SetFailureFromError(GetLastError());
    CloseRequest();
    return E_FAIL;
  }
  DWORD error = 0;
  switch (AwaitAnswer(&error)) {
    case RequestCompletion::CallEnd::kInterrupted:
      SetFailureFromError(ERROR_INTERNET_OPERATION_CANCELLED);
      CloseRequest();
      return E_ABORT;
    case RequestCompletion::CallEnd::kTimedOut:
      error = ERROR_INTERNET_TIMEOUT;
      [[fallthrough]];
    case RequestCompletion::CallEnd::kFailed:
      SetFailureFromError(error);
      CloseRequest();
      return E_FAIL;
    case RequestCompletion::CallEnd::kSucceeded:
      break;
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

const HeadFields& HttpResponse::Head() const {
  if (body_head_ != nullptr) return *body_head_;
  return request_fields_;
}

bool HttpResponse::ReadHead() {
  DWORD status = Head().Status();
  if (status < 100) {
    SetFailureFromError(ERROR_HTTP_INVALID_SERVER_RESPONSE);
    return false;
  }
  if (status < 200 || status > 299) {
    WCHAR reason[128];
    Head().Text(HTTP_QUERY_STATUS_TEXT, reason, 128);
    WideText text(failure_text_, sizeof(failure_text_) / sizeof(failure_text_[0]));
    text.Append("HTTP ").Append(static_cast<ULONGLONG>(status));
    if (reason[0] != 0) text.Append(" ").Append(reason);
    if (status >= 400) AppendReason();
    return false;
  }
  delete icy_head_;
  icy_head_ = nullptr;
  head_ = FinalHead::Read(Head(), /*in_body=*/body_head_ != nullptr);
  length_ = head_.length;
  has_length_ = head_.has_length;
  return true;
}

bool HttpResponse::CanReopen() const { return RangeOpener::CanReopen(head_); }

HRESULT HttpResponse::OpenAt(const HttpResponse& opened, ULONGLONG position) {
  if (phase_ != Phase::kClosed || session_ == nullptr) return E_UNEXPECTED;
  if (!opened.CanReopen() || position > opened.head_.length) return E_FAIL;
  if (!user_.Set(opened.user_.Get()) || !password_.Set(opened.password_.Get())) return E_OUTOFMEMORY;
  origin_ = opened.origin_;
  final_ = opened.final_;
  lstrcpynW(final_url_, opened.final_url_, kMaxUrlChars + 1);
  head_ = opened.head_;
  length_ = head_.length;
  has_length_ = true;
  position_ = position;
  // The first Read sends at once; an answer refused, or attempts that all fail, fail it
  // as an answer that is not what was asked for.
  break_error_ = ERROR_HTTP_INVALID_SERVER_RESPONSE;
  reopen_at_once_ = true;
  phase_ = Phase::kResuming;
  return S_OK;
}

void HttpResponse::SetFailureFromError(DWORD error) {
  WideText(failure_text_, sizeof(failure_text_) / sizeof(failure_text_[0])).Append(FailureTextOf(error));
}
