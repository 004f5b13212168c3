#include "wininet/request.h"

#include <sys/ioctl.h>
#include <sys/select.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "wininet/curl_errors.h"
#include "wininet/wide_text.h"

namespace wininet {

namespace {

// Longest wait in curl_multi_poll before libcurl's timers are run again; a close wakes
// the wait at once.
constexpr int kPollMilliseconds = 1000;
// libcurl's receive buffer: one recv per this many bytes, a third of the calls of
// libcurl's 16 KiB default. Larger buffers cut a little more time but cost memory twice
// (the buffer and the bytes kept for later reads), which counts with many streams.
constexpr long kReceiveBufferBytes = 48 * 1024;
// Body bytes kept for later reads before the transfer is paused. libcurl goes on reading
// while the socket has data (up to 100 buffers and a readiness poll per buffer in one
// call), so once this much is kept the write callback pauses the transfer: the socket is
// then left alone until a reader has taken what is kept, and TCP flow control holds the
// server back. libcurl hands a buffer over in pieces of CURL_MAX_WRITE_SIZE; a limit one
// piece short of the buffer pauses on a buffer's last piece, so that libcurl usually
// holds nothing back. A request keeps at most this plus one piece.
constexpr std::size_t kPendingLimit = kReceiveBufferBytes - CURL_MAX_WRITE_SIZE;
// The span over which a copy's loads are checked against its earlier stores by address
// bits alone.
constexpr std::uintptr_t kPageBytes = 4096;
// Longest head of a response without an HTTP status line ("ICY 200 OK").
constexpr std::size_t kMaxRawHead = 64 * 1024;
// Where the system's trusted certificates are, by hash (kept when a test CA is added).
constexpr char kSystemCertificateDirectory[] = "/etc/ssl/certs";

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

long Seconds(DWORD milliseconds) {
  return static_cast<long>(std::max<DWORD>(1, (milliseconds + 999) / 1000));
}

}  // namespace

Request::Request(std::shared_ptr<Connection> connection, DWORD flags)
    : InternetHandle(HandleType::kRequest, connection), connection_(std::move(connection)), flags_(flags) {}

std::shared_ptr<Request> Request::Create(std::shared_ptr<Connection> connection, std::string verb,
                                         std::string target, bool http10, std::string referrer, DWORD flags,
                                         DWORD* error) {
  std::shared_ptr<Request> request(new Request(connection, flags));
  request->easy_ = curl_easy_init();
  request->multi_ = curl_multi_init();
  if (request->easy_ == nullptr || request->multi_ == nullptr) {
    *error = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  bool secure = ((flags | connection->flags()) & INTERNET_FLAG_SECURE) != 0;
  INTERNET_PORT port = connection->port();
  if (port == INTERNET_INVALID_PORT_NUMBER)
    port = secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
  request->url_ =
      std::string(secure ? "https://" : "http://") + connection->host() + ":" + std::to_string(port) + target;
  request->verb_ = std::move(verb);
  request->http10_ = http10;
  request->referrer_ = std::move(referrer);
  return request;
}

Request::~Request() {
  std::lock_guard<std::mutex> lock(connection_->session().transfer_lock());
  if (in_multi_) curl_multi_remove_handle(multi_, easy_);
  if (easy_ != nullptr) curl_easy_cleanup(easy_);
  if (multi_ != nullptr) curl_multi_cleanup(multi_);
  curl_slist_free_all(header_list_);
}

void Request::OnClose() {
  cancelled_ = true;
  curl_multi_wakeup(multi_);
  // A pending call returns at once now; its completion is reported before the handle's
  // closing is.
  runner_.Stop();
}

bool Request::SetOption(DWORD option, const void* buffer, DWORD length, DWORD* error) {
  if (!InternetHandle::SetOption(option, buffer, length, error)) return false;
  options_changed_ = true;  // picked up by the next call that drives the transfer
  return true;
}

BOOL Request::FailIfClosed() {
  SetLastError(ERROR_INTERNET_OPERATION_CANCELLED);
  return FALSE;
}

DWORD Request::TransferError() const {
  if (callback_error_ != 0) return callback_error_;
  return ErrorFromCurl(result_, easy_);
}

void Request::ApplyTimeouts() {
  HandleOptions options = this->options();
  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout_ms));
  curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, Seconds(options.receive_timeout_ms));
}

bool Request::Configure(const std::vector<std::string>& headers, const void* body, DWORD body_size) {
  const Session& session = connection_->session();
  HandleOptions options = this->options();
  CURL* e = easy_;
  bool ok = curl_easy_setopt(e, CURLOPT_URL, url_.c_str()) == CURLE_OK;
  curl_easy_setopt(e, CURLOPT_SHARE, session.share());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, (flags_ & INTERNET_FLAG_NO_AUTO_REDIRECT) ? 0L : 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, http10_ ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
  // A response without an HTTP status line reaches OnBody raw: an "ICY" head is parsed
  // there, anything else fails the request.
  curl_easy_setopt(e, CURLOPT_HTTP09_ALLOWED, 1L);
  curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_USERAGENT, session.agent().empty() ? nullptr : session.agent().c_str());
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Request::OnPrerequest);
  curl_easy_setopt(e, CURLOPT_PREREQDATA, this);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Request::OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Request::OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);

  // Proxy: the system's settings are the environment (http_proxy, https_proxy,
  // no_proxy), which libcurl reads itself when no proxy is set.
  if (session.access_type() == INTERNET_OPEN_TYPE_DIRECT) {
    curl_easy_setopt(e, CURLOPT_PROXY, "");
  } else if (session.access_type() == INTERNET_OPEN_TYPE_PROXY) {
    curl_easy_setopt(e, CURLOPT_PROXY, session.proxy().c_str());
    curl_easy_setopt(e, CURLOPT_NOPROXY, session.bypass().empty() ? nullptr : session.bypass().c_str());
  }
  if (!options.proxy_user.empty()) {
    curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, options.proxy_user.c_str());
    curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, options.proxy_password.c_str());
    curl_easy_setopt(e, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
  }
  // Server credentials answer the server's challenge. libcurl keeps them from any other
  // host a redirect leads to.
  if (!options.user.empty()) {
    curl_easy_setopt(e, CURLOPT_USERNAME, options.user.c_str());
    curl_easy_setopt(e, CURLOPT_PASSWORD, options.password.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
  }
  ApplyTimeouts();
  options_changed_ = false;

  // TLS is verified against the system's store; a test may add one trusted CA file.
  const char* extra_ca = std::getenv(PLATFORM_CA_FILE_ENV);
  if (extra_ca != nullptr && *extra_ca != '\0') {
    curl_easy_setopt(e, CURLOPT_CAINFO, extra_ca);
    curl_easy_setopt(e, CURLOPT_CAPATH, kSystemCertificateDirectory);
  }

  curl_slist* list = nullptr;
  if (flags_ & INTERNET_FLAG_PRAGMA_NOCACHE) list = curl_slist_append(list, "Pragma: no-cache");
  if (!accept_.empty()) list = curl_slist_append(list, accept_.c_str());
  for (const std::string& header : headers) list = curl_slist_append(list, header.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);
  curl_slist_free_all(header_list_);
  header_list_ = list;

  curl_easy_setopt(e, CURLOPT_REFERER, referrer_.empty() ? nullptr : referrer_.c_str());
  body_.assign(static_cast<const char*>(body), body == nullptr ? 0 : body_size);
  if (verb_ == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (verb_ == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else {
    if (verb_ == "POST" || !body_.empty()) {
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, static_cast<long>(body_.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, body_.data());
    }
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, verb_ == "POST" ? nullptr : verb_.c_str());
  }
  return ok;
}

void Request::StartTransfer() {
  {
    std::lock_guard<std::mutex> head_lock(head_mutex_);
    head_.Clear();
    head_final_ = false;
  }
  saw_status_ = head_ended_ = body_started_ = false;
  raw_head_.clear();
  callback_error_ = 0;
  pending_.clear();
  pending_offset_ = 0;
  paused_ = false;
  done_ = false;
  result_ = CURLE_OK;
  std::lock_guard<std::mutex> lock(connection_->session().transfer_lock());
  if (curl_multi_add_handle(multi_, easy_) == CURLM_OK) {
    in_multi_ = true;
  } else {
    done_ = true;
    result_ = CURLE_OUT_OF_MEMORY;
  }
}

void Request::StopTransfer() {
  if (paused_) {
    // The chunk libcurl holds belongs to the old exchange: take it and drop it.
    discarding_ = true;
    Resume();
    discarding_ = false;
  }
  std::lock_guard<std::mutex> lock(connection_->session().transfer_lock());
  if (in_multi_) curl_multi_remove_handle(multi_, easy_);
  in_multi_ = false;
}

void Request::Resume() {
  paused_ = false;
  std::lock_guard<std::mutex> lock(connection_->session().transfer_lock());
  // Hands the held chunk to OnBody before it returns.
  CURLcode code = curl_easy_pause(easy_, CURLPAUSE_CONT);
  if (code != CURLE_OK && !done_) {
    done_ = true;
    result_ = code;
  }
}

void Request::Perform() {
  if (options_changed_.exchange(false)) ApplyTimeouts();
  std::lock_guard<std::mutex> lock(connection_->session().transfer_lock());
  int running = 0;
  CURLMcode code = curl_multi_perform(multi_, &running);
  if (code != CURLM_OK && code != CURLM_CALL_MULTI_PERFORM) {
    done_ = true;
    result_ = CURLE_OUT_OF_MEMORY;
    return;
  }
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
    if (message->msg == CURLMSG_DONE) {
      done_ = true;
      result_ = message->data.result;
    }
  }
}

template <class Enough>
bool Request::Drive(Enough enough, int wait_ms) {
  // Only a wait with a limit needs the clock.
  const auto deadline = wait_ms > 0 ? std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms)
                                    : std::chrono::steady_clock::time_point();
  for (;;) {
    if (cancelled_) return false;
    if (enough() || done_) return true;
    if (paused_) {
      // Paused with bytes still kept: nothing to read until they are taken.
      if (pending_.size() != pending_offset_) return true;
      Resume();
      continue;
    }
    Perform();
    if (cancelled_) return false;
    if (enough() || done_) return true;
    int timeout = kPollMilliseconds;
    if (wait_ms != kNoLimit) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return true;
      timeout = static_cast<int>(std::min<long long>(left.count(), kPollMilliseconds));
    }
    curl_multi_poll(multi_, nullptr, 0, timeout, nullptr);
  }
}

BOOL Request::SendNow(const std::vector<std::string>& headers, const void* body, DWORD body_size) {
  std::lock_guard<std::mutex> use(use_mutex_);
  if (!StartSend(headers, body, body_size)) return FALSE;
  BOOL result = FALSE;
  AwaitHead(kNoLimit, &result);
  return result;
}

bool Request::StartSend(const std::vector<std::string>& headers, const void* body, DWORD body_size) {
  if (cancelled_) return FailIfClosed();
  StopTransfer();  // sending again starts a new exchange
  if (!Configure(headers, body, body_size)) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return false;
  }
  phase_ = Phase::kSent;
  StartTransfer();
  return true;
}

bool Request::AwaitHead(int wait_ms, BOOL* result) {
  *result = FALSE;
  if (!Drive([this] { return head_final_; }, wait_ms)) {
    *result = FailIfClosed();
    return true;
  }
  if (head_final_) {
    *result = TRUE;
    return true;
  }
  if (!done_) return false;  // the wait ran out
  // The transfer ended before a final head was seen as such.
  if (callback_error_ == 0 && result_ == CURLE_OK && saw_status_ && head_ended_) {
    std::lock_guard<std::mutex> head_lock(head_mutex_);
    head_final_ = true;
    *result = TRUE;
    return true;
  }
  SetLastError(callback_error_ == 0 && result_ == CURLE_OK ? ERROR_HTTP_INVALID_SERVER_RESPONSE
                                                           : TransferError());
  return true;
}

bool Request::ReadNow(void* buffer, DWORD size, DWORD* bytes_read, ReadMode mode, BOOL* result) {
  *result = FALSE;
  *bytes_read = 0;
  std::lock_guard<std::mutex> use(use_mutex_);
  if (cancelled_) {
    *result = FailIfClosed();
    return true;
  }
  if (phase_ == Phase::kNotSent) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    return true;
  }
  char* out = static_cast<char*>(buffer);
  std::size_t filled = std::min<std::size_t>(size, pending_.size() - pending_offset_);
  if (filled > 0) {
    std::memcpy(out, pending_.data() + pending_offset_, filled);
    pending_offset_ += filled;
    if (pending_offset_ == pending_.size()) {
      pending_.clear();
      pending_offset_ = 0;
    }
  }
  if (filled < size && !done_ && (mode == ReadMode::kFill || filled == 0)) {
    target_ = out;
    target_size_ = size;
    target_filled_ = filled;
    bool running = mode == ReadMode::kFill
                       ? Drive([this] { return target_filled_ == target_size_; })
                       : Drive([this] { return target_filled_ > 0; }, mode == ReadMode::kSome ? kNoLimit : 0);
    filled = target_filled_;
    target_ = nullptr;
    target_size_ = target_filled_ = 0;
    if (!running) {
      *result = FailIfClosed();
      return true;
    }
    if (filled == 0 && !done_) return false;  // only kAtHand gets here: it would wait
  }
  if (filled == 0 && done_ && TransferError() != ERROR_SUCCESS) {
    SetLastError(TransferError());
    return true;
  }
  *bytes_read = static_cast<DWORD>(filled);
  *result = TRUE;
  return true;
}

bool Request::WaitForSocket(int* events) {
  *events = 0;
  curl_multi_poll(multi_, nullptr, 0, kPollMilliseconds, events);
  return !cancelled_;
}

int Request::ReadSocket() {
  // The transfer's connection is not reported by CURLINFO_ACTIVESOCKET while the transfer
  // runs; the descriptor libcurl waits to read is. libcurl leaves out descriptors beyond
  // FD_SETSIZE: the caller then lets libcurl read instead.
  fd_set read_set, write_set, error_set;
  FD_ZERO(&read_set);
  FD_ZERO(&write_set);
  FD_ZERO(&error_set);
  int max_fd = -1;
  std::lock_guard<std::mutex> lock(connection_->session().transfer_lock());
  if (curl_multi_fdset(multi_, &read_set, &write_set, &error_set, &max_fd) != CURLM_OK) return -1;
  for (int fd = 0; fd <= max_fd; ++fd) {
    if (FD_ISSET(fd, &read_set)) return fd;
  }
  return -1;
}

bool Request::QueryNow(DWORD* bytes_available, bool may_wait, BOOL* result) {
  *result = FALSE;
  *bytes_available = 0;
  std::lock_guard<std::mutex> use(use_mutex_);
  if (phase_ == Phase::kNotSent && !cancelled_) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    return true;
  }
  bool tried = false;  // a query that may not wait has let libcurl read once
  // A waiting query does not read: once the connection has bytes, the next (filling)
  // read takes them straight into its own buffer. One that may not wait lets libcurl
  // read what the socket has, so that the count it gives is of body bytes a read of that
  // many gets at once (the socket's count includes framing).
  for (;;) {
    if (cancelled_) {
      *result = FailIfClosed();
      return true;
    }
    std::size_t pending = pending_.size() - pending_offset_;
    if (pending > 0) {
      *bytes_available =
          static_cast<DWORD>(std::min<std::size_t>(pending, std::numeric_limits<DWORD>::max()));
      *result = TRUE;
      return true;
    }
    if (done_) {
      if (TransferError() != ERROR_SUCCESS) {
        SetLastError(TransferError());
        return true;
      }
      *result = TRUE;
      return true;
    }
    if (paused_) {
      Resume();  // libcurl holds the next chunk: it lands in pending_
      continue;
    }
    if (!may_wait) {
      if (tried) return false;
      Perform();
      tried = true;
      continue;
    }
    int events = 0;
    if (!WaitForSocket(&events)) {
      *result = FailIfClosed();
      return true;
    }
    int waiting = 0;
    int socket = events > 0 ? ReadSocket() : -1;
    if (socket >= 0 && ioctl(socket, FIONREAD, &waiting) == 0 && waiting > 0) {
      // Bytes on the connection, framing included: an estimate of the body bytes ready.
      // A read of that many may return fewer.
      *bytes_available = static_cast<DWORD>(waiting);
      *result = TRUE;
      return true;
    }
    // A timer, the end of the connection, or a wake-up: let libcurl act on it.
    Perform();
  }
}

BOOL Request::QueryInfo(DWORD level, void* buffer, DWORD* buffer_length, DWORD* index) {
  if (buffer_length == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DWORD query = level & 0xFFFF;
  const DWORD modifiers = level & 0xFFFF0000u;
  if ((modifiers & ~HTTP_QUERY_FLAG_NUMBER) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> head_lock(head_mutex_);
  if (!head_final_) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    return FALSE;
  }
  unsigned which = index == nullptr ? 0 : *index;
  std::string value;
  const std::string* field = nullptr;
  switch (query) {
    case HTTP_QUERY_STATUS_CODE:
      value = std::to_string(head_.status());
      field = which == 0 ? &value : nullptr;
      break;
    case HTTP_QUERY_STATUS_TEXT:
      field = which == 0 ? &head_.reason() : nullptr;
      break;
    case HTTP_QUERY_CONTENT_TYPE:
      field = head_.Field("Content-Type", which);
      break;
    case HTTP_QUERY_CONTENT_LENGTH:
      field = head_.Field("Content-Length", which);
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
  if (field == nullptr) {
    SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
    return FALSE;
  }
  if (modifiers & HTTP_QUERY_FLAG_NUMBER) {
    char* end = nullptr;
    unsigned long long number = std::strtoull(field->c_str(), &end, 10);
    if (field->empty() || *end != '\0' || !std::isdigit(static_cast<unsigned char>((*field)[0])) ||
        number > std::numeric_limits<DWORD>::max()) {
      SetLastError(ERROR_HTTP_INVALID_HEADER);
      return FALSE;
    }
    if (buffer == nullptr || *buffer_length < sizeof(DWORD)) {
      *buffer_length = sizeof(DWORD);
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    DWORD result = static_cast<DWORD>(number);
    std::memcpy(buffer, &result, sizeof(result));
    *buffer_length = sizeof(DWORD);
  } else {
    std::u16string text = ToUtf16(*field);
    DWORD needed = static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR));
    if (buffer == nullptr || *buffer_length < needed) {
      *buffer_length = needed;  // with the terminator, as WinINet reports it
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    std::memcpy(buffer, text.c_str(), needed);
    *buffer_length = needed - sizeof(WCHAR);
  }
  if (index != nullptr) ++*index;
  return TRUE;
}

int Request::OnPrerequest(void* self, char*, char*, int, int) {
  // A new attempt (the first, after a redirect or for an authentication retry): what
  // came before belonged to a response that was not the final one.
  Request* request = static_cast<Request*>(self);
  {
    std::lock_guard<std::mutex> head_lock(request->head_mutex_);
    request->head_.Clear();
    request->head_final_ = false;
  }
  request->saw_status_ = request->head_ended_ = request->body_started_ = false;
  request->raw_head_.clear();
  request->pending_.clear();
  request->pending_offset_ = 0;
  request->target_filled_ = 0;
  return CURL_PREREQFUNC_OK;
}

std::size_t Request::OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
  Request* request = static_cast<Request*>(self);
  std::size_t length = size * count;
  std::string line(data, length);
  if (request->saw_status_ && request->head_ended_) return length;  // trailer fields
  if (!request->saw_status_) {
    std::lock_guard<std::mutex> head_lock(request->head_mutex_);
    if (!request->head_.ParseStatusLine(line)) {
      request->callback_error_ = ERROR_HTTP_INVALID_SERVER_RESPONSE;
      return 0;
    }
    request->saw_status_ = true;
    return length;
  }
  if (line == "\r\n" || line == "\n") {
    request->EndOfHead();
    return length;
  }
  std::lock_guard<std::mutex> head_lock(request->head_mutex_);
  request->head_.AddFieldLine(line);
  return length;
}

void Request::EndOfHead() {
  std::lock_guard<std::mutex> head_lock(head_mutex_);
  int status = head_.status();
  if (status >= 100 && status < 200) {  // an interim answer; the real one follows
    head_.Clear();
    saw_status_ = false;
    return;
  }
  head_ended_ = true;
  // libcurl may go on to another attempt after these; they become final only when
  // their body starts or the transfer ends.
  bool may_follow = (IsRedirect(status) && !(flags_ & INTERNET_FLAG_NO_AUTO_REDIRECT) &&
                     head_.Field("Location", 0) != nullptr) ||
                    (status == 401 && !options().user.empty()) ||
                    (status == 407 && !options().proxy_user.empty());
  if (!may_follow) head_final_ = true;
}

std::size_t Request::OnBody(char* data, std::size_t size, std::size_t count, void* self) {
  Request* request = static_cast<Request*>(self);
  std::size_t length = size * count;
  if (!request->saw_status_) return request->TakeRawHead(data, length);
  if (!request->head_final_) {
    std::lock_guard<std::mutex> head_lock(request->head_mutex_);
    request->head_final_ = true;
  }
  request->body_started_ = true;
  if (request->discarding_) return length;
  request->Deliver(data, length);
  if (!request->paused_ && request->pending_.size() - request->pending_offset_ >= kPendingLimit) {
    // Enough kept: libcurl stops reading the socket (it keeps what it has already read
    // and not yet handed over, at most one receive buffer) until Resume. Allowed from
    // the write callback; the transfer lock is already held by Perform.
    request->paused_ = true;
    curl_easy_pause(request->easy_, CURLPAUSE_RECV);
  }
  return length;
}

std::size_t Request::TakeRawHead(const char* data, std::size_t size) {
  static const char kIcy[] = "ICY ";
  raw_head_.append(data, size);
  std::size_t compared = std::min<std::size_t>(raw_head_.size(), 4);
  if (raw_head_.compare(0, compared, kIcy, compared) != 0) {
    callback_error_ = ERROR_HTTP_INVALID_SERVER_RESPONSE;  // HTTP/0.9 is not accepted
    return 0;
  }
  std::size_t end = raw_head_.find("\r\n\r\n");
  std::size_t separator = 4;
  std::size_t bare = raw_head_.find("\n\n");
  if (bare != std::string::npos && (end == std::string::npos || bare < end)) {
    end = bare;
    separator = 2;
  }
  if (end == std::string::npos) {
    if (raw_head_.size() <= kMaxRawHead) return size;
    callback_error_ = ERROR_HTTP_INVALID_SERVER_RESPONSE;
    return 0;
  }
  ResponseHead head;
  if (!head.ParseRaw(raw_head_.substr(0, end + separator))) {
    callback_error_ = ERROR_HTTP_INVALID_SERVER_RESPONSE;
    return 0;
  }
  {
    std::lock_guard<std::mutex> head_lock(head_mutex_);
    head_ = std::move(head);
    head_final_ = true;
  }
  saw_status_ = head_ended_ = body_started_ = true;
  std::string rest = raw_head_.substr(end + separator);
  raw_head_.clear();
  raw_head_.shrink_to_fit();
  Deliver(rest.data(), rest.size());
  return size;
}

void Request::Deliver(const char* data, std::size_t size) {
  std::size_t copied = 0;
  if (target_ != nullptr) {
    copied = std::min(size, target_size_ - target_filled_);
    std::memcpy(target_ + target_filled_, data, copied);
    target_filled_ += copied;
  }
  if (copied == size) return;
  const char* source = data + copied;
  // Sized once for the most a transfer keeps (the limit and one piece) and a page of lead,
  // so that growing by doubling neither copies the kept bytes again nor leaves half a
  // buffer unused.
  if (pending_.capacity() < kPendingLimit + CURL_MAX_WRITE_SIZE + kPageBytes)
    pending_.reserve(kPendingLimit + CURL_MAX_WRITE_SIZE + kPageBytes);
  if (pending_.size() == pending_offset_) {
    // Nothing kept: the kept bytes start after a lead chosen so that neither this copy nor
    // the one into the reader's buffer writes just ahead of where it reads modulo a page.
    // Such copies run several times slower (loads wait on the stores to the same page
    // offset), and libcurl's buffer and ours often sit at nearly the same page offset.
    pending_.clear();
    std::uintptr_t from = reinterpret_cast<std::uintptr_t>(source);
    std::uintptr_t to = reinterpret_cast<std::uintptr_t>(target_ != nullptr ? target_ : pending_.data());
    std::uintptr_t half = ((to - from) % kPageBytes) / 2;  // each copy's distance: half or half + a half page
    if (half < kPageBytes / 4 || half >= kPageBytes * 3 / 4) half = (half + kPageBytes / 2) % kPageBytes;
    std::uintptr_t base = reinterpret_cast<std::uintptr_t>(pending_.data());
    std::size_t lead = static_cast<std::size_t>((from + half - base) % kPageBytes);
    pending_.resize(lead);
    pending_offset_ = lead;
  }
  pending_.insert(pending_.end(), source, data + size);
}

}  // namespace wininet
