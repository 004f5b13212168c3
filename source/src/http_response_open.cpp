// HttpResponse: opening the URL, sending a request and reading the final response's head.
#include <new>

#include "source/failure_text.h"
#include "source/http_response.h"
#include "source/request_completion.h"
#include "source/response_fields.h"
#include "source/url_target.h"
#include "source/wide_text.h"

namespace {

const WCHAR kVerb[] = WSTR("GET");
const WCHAR kEmptyReferrer[] = WSTR("");
// Load's wait for the head; WinINet's own time-outs end it first unless they fail to.
constexpr DWORD kHeadWaitMs = HttpResponse::kConnectTimeoutMs + HttpResponse::kReceiveTimeoutMs;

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
  if (split && user != nullptr) user_ = CopySecret(user);
  if (split && password != nullptr) password_ = CopySecret(password);
  for (volatile WCHAR* p = origin_.password; *p != 0; ++p) *p = 0;
  if (!split) {
    SetFailureFromError(error);
    return E_FAIL;
  }
  lstrcpynW(final_url_, url, kMaxUrlChars + 1);
  final_ = origin_;

  // Redirects are followed here rather than by WinINet: some never stop following a loop,
  // and credentials must not go to another server.
  for (int redirects = 0;; ++redirects) {
    HRESULT hr = SendAndWait(final_, nullptr);
    if (FAILED(hr)) return hr;
    WCHAR location[kMaxUrlChars + 1];
    if (!IsRedirect(QueryStatus(request_)) ||
        !QueryText(request_, HTTP_QUERY_LOCATION, location, kMaxUrlChars + 1))
      break;
    CloseRequest();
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
  if (!ReadHead(request_)) {
    CloseRequest();
    return E_FAIL;
  }
  phase_ = Phase::kReading;
  if (head_without_fields_ && !TakeBodyHead()) {
    HRESULT hr = aborted_.load() ? E_ABORT : E_FAIL;
    SetFailureFromError(aborted_.load() ? ERROR_INTERNET_OPERATION_CANCELLED
                                        : ERROR_HTTP_INVALID_SERVER_RESPONSE);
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
  if (!pending) return S_OK;
  switch (completion_->Wait(/*interruptible=*/true, kHeadWaitMs)) {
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
  return S_OK;
}

bool HttpResponse::StartRequest(const UrlTarget& target, const WCHAR* extra_headers, bool* pending) {
  *pending = false;
  // An https URL goes over TLS: plain HTTP to a TLS port can only fail, and would send
  // the credentials unprotected. Server credentials go to the URL's own server only.
  DWORD flags = kRequestFlags | (target.secure ? INTERNET_FLAG_SECURE : 0);
  bool with_credentials = target.SameServer(origin_);
  const WCHAR* user = with_credentials ? user_ : nullptr;
  const WCHAR* password = with_credentials ? password_ : nullptr;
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

bool HttpResponse::ReadHead(HINTERNET request) {
  DWORD status = QueryStatus(request);
  if (status < 100) {
    SetFailureFromError(ERROR_HTTP_INVALID_SERVER_RESPONSE);
    return false;
  }
  if (status < 200 || status > 299) {
    WCHAR reason[128];
    QueryText(request, HTTP_QUERY_STATUS_TEXT, reason, 128);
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
  if (!QueryText(request, HTTP_QUERY_TRANSFER_ENCODING, field, 256) &&
      QueryText(request, HTTP_QUERY_CONTENT_LENGTH, field, 256) && ParseNumber(field, &length, &end)) {
    length_ = length;
    has_length_ = true;
  }
  if (QueryText(request, HTTP_QUERY_ACCEPT_RANGES, field, 256)) accepts_ranges_ = NamesBytes(field);
  // If-Range takes a strong validator only: a weak ETag gives way to Last-Modified.
  validator_[0] = 0;
  had_etag_ = QueryText(request, HTTP_QUERY_ETAG, field, 256);
  if (had_etag_ && field[0] == '"') {
    lstrcpynW(validator_, field, 256);
    validator_is_etag_ = true;
  } else if (QueryText(request, HTTP_QUERY_LAST_MODIFIED, field, 256)) {
    lstrcpynW(validator_, field, 256);
    validator_is_etag_ = false;
  }
  // Some WinINets take a reply without an HTTP status line for "HTTP/1.0 200 OK" with no
  // fields and hand the rest over as body bytes; an ICY server's head then starts the
  // body. (A real HTTP/1.0 server that sends no field at all looks the same.)
  WCHAR raw[64];
  DWORD raw_bytes = sizeof(raw);
  if (status == 200 && HttpQueryInfoW(request, HTTP_QUERY_RAW_HEADERS_CRLF, raw, &raw_bytes, nullptr)) {
    const WCHAR kSubstitute[] = WSTR("HTTP/1.0 200 ");
    bool substitute = true;
    for (int i = 0; kSubstitute[i] != 0 && substitute; ++i) substitute = raw[i] == kSubstitute[i];
    const WCHAR* line_end = raw;
    while (*line_end != 0 && *line_end != '\n') ++line_end;
    head_without_fields_ =
        substitute && *line_end == '\n' && (line_end[1] == 0 || line_end[1] == '\r' || line_end[1] == '\n');
  }
  return true;
}

bool HttpResponse::TakeBodyHead() {
  // The head is lines of "name: value" up to an empty line, within a bound; what follows
  // it is the stream, kept for the first Read.
  constexpr DWORD kMaxHead = 64 * 1024;
  auto* head = new (std::nothrow) BYTE[kMaxHead];
  if (head == nullptr) return false;
  DWORD filled = 0;
  DWORD body = 0;  // where the stream starts, once the empty line is found
  while (body == 0 && filled < kMaxHead && !aborted_.load()) {
    DWORD got = 0;
    if (ReadStep(head + filled, kMaxHead - filled, &got) != Step::kData) break;
    DWORD from = filled >= 3 ? filled - 3 : 0;
    filled += got;
    for (DWORD i = from; i < filled && body == 0; ++i) {
      if (head[i] != '\n') continue;
      if (i + 1 < filled && head[i + 1] == '\n') body = i + 2;
      if (i + 2 < filled && head[i + 1] == '\r' && head[i + 2] == '\n') body = i + 3;
    }
  }
  // Every line before the empty one must be a field: anything else is not HTTP at all.
  bool fields = body > 0;
  for (DWORD start = 0; fields && start < body;) {
    DWORD end = start;
    while (end < body && head[end] != '\n') ++end;
    DWORD length = end > start && head[end - 1] == '\r' ? end - 1 - start : end - start;
    if (length == 0) break;  // the empty line
    DWORD colon = start;
    while (colon < start + length && head[colon] != ':') ++colon;
    fields = colon > start && colon < start + length && head[colon - 1] != ' ';
    start = end + 1;
  }
  if (fields) Keep(head + body, filled - body);
  delete[] head;
  return fields && phase_.load() == Phase::kReading;
}

void HttpResponse::SetFailureFromError(DWORD error) {
  WideText(failure_text_, sizeof(failure_text_) / sizeof(failure_text_[0])).Append(FailureTextOf(error));
}
