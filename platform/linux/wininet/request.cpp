// The request's transfer: starting and stopping it, driving libcurl while a call waits
// (with the receive time-out), and the send, read and query that do so.
#include "wininet/request.h"

#include <sys/ioctl.h>
#include <sys/select.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <new>

#include "wininet/curl_errors.h"
#include "wininet/idle_timer.h"

namespace wininet {

namespace {

// Body bytes kept for later reads before the transfer is paused. libcurl goes on reading
// while the socket has data (up to 100 buffers and a readiness poll per buffer in one
// call), so once this much is kept the write callback pauses the transfer: the socket is
// then left alone until a reader has taken what is kept, and TCP flow control holds the
// server back. libcurl hands a buffer over in pieces of CURL_MAX_WRITE_SIZE; a limit one
// piece short of the buffer pauses on a buffer's last piece, so that libcurl usually
// holds nothing back. A request keeps at most this plus one piece.
constexpr std::size_t kPendingLimit = kReceiveBufferBytes - CURL_MAX_WRITE_SIZE;

}  // namespace

Request::Request(std::shared_ptr<Connection> connection, DWORD flags)
    : InternetHandle(HandleType::kRequest, connection),
      connection_(std::move(connection)),
      flags_(flags),
      sink_(kPendingLimit, kPendingLimit + CURL_MAX_WRITE_SIZE) {
  receive_timeout_ms_ = options().receive_timeout_ms;
}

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
  // The scheme's own port is left out, as WinINet writes the request's URL.
  INTERNET_PORT port = connection->port();
  const INTERNET_PORT default_port = secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
  request->url_ = std::string(secure ? "https://" : "http://") + connection->host();
  if (port != INTERNET_INVALID_PORT_NUMBER && port != default_port)
    request->url_ += ":" + std::to_string(port);
  request->url_ += target;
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

BOOL Request::FailAsCancelled() {
  SetLastError(ERROR_INTERNET_OPERATION_CANCELLED);
  return FALSE;
}

DWORD Request::TransferError() const {
  if (callback_error_ != 0) return callback_error_;
  return ErrorFromCurl(result_, easy_);
}

void Request::StartTransfer() {
  HeadCollector::Follows follows;
  follows.redirects = !(flags_ & INTERNET_FLAG_NO_AUTO_REDIRECT);
  follows.server_auth = !options().user.empty();
  follows.proxy_auth = !options().proxy_user.empty();
  head_.Reset(follows);
  callback_error_ = 0;
  sink_.Clear();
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
    sink_.SetDiscarding(true);
    Resume();
    sink_.SetDiscarding(false);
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
  {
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
}

void Request::TimeOut() {
  callback_error_ = ERROR_INTERNET_TIMEOUT;
  done_ = true;
  // Removed before its end, the transfer's connection is closed rather than reused.
  std::lock_guard<std::mutex> lock(connection_->session().transfer_lock());
  if (in_multi_) curl_multi_remove_handle(multi_, easy_);
  in_multi_ = false;
}

template <class Enough>
bool Request::Drive(Enough enough, int wait_ms) {
  // Only a wait with a limit needs the clock here; the idle timer reads it only before a
  // wait.
  const auto deadline = wait_ms > 0 ? std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms)
                                    : std::chrono::steady_clock::time_point();
  IdleTimer idle(receive_timeout_ms_);
  for (;;) {
    if (cancelled_) return false;
    if (enough() || done_) return true;
    if (paused_) {
      // Paused with bytes still kept: nothing to read until they are taken.
      if (!sink_.empty()) return true;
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
    // Until the request has gone out, the connect time-out is the limit.
    if (head_.request_sent() && !idle.BeforeWait(received_, &timeout)) {
      TimeOut();
      return true;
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
  if (cancelled_) return FailAsCancelled();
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
  if (!Drive([this] { return head_.final(); }, wait_ms)) {
    *result = FailAsCancelled();
    return true;
  }
  if (head_.final()) {
    *result = TRUE;
    return true;
  }
  if (!done_) return false;  // the wait ran out
  // The transfer ended before a final head was seen as such.
  if (callback_error_ == 0 && result_ == CURLE_OK && head_.EndTransfer()) {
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
    *result = FailAsCancelled();
    return true;
  }
  if (phase_ == Phase::kNotSent) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    return true;
  }
  char* out = static_cast<char*>(buffer);
  std::size_t filled = sink_.Take(out, size);
  if (filled < size && !done_ && (mode == ReadMode::kFill || filled == 0)) {
    sink_.BeginRead(out, size, filled);
    bool running = mode == ReadMode::kFill ? Drive([this] { return sink_.read_full(); })
                                           : Drive([this] { return sink_.filled() > 0; },
                                                   mode == ReadMode::kWaitForSome ? kNoLimit : 0);
    filled = sink_.EndRead();
    if (!running) {
      *result = FailAsCancelled();
      return true;
    }
  }
  if (filled == 0 && !done_) return false;  // only kAtHand gets here: it would wait
  // A failure comes with the first read that finds no bytes before it.
  if (filled == 0 && done_ && TransferError() != ERROR_SUCCESS) {
    SetLastError(TransferError());
    return true;
  }
  *bytes_read = static_cast<DWORD>(filled);
  *result = TRUE;
  return true;
}

bool Request::WaitForSocket(int wait_ms, int* events) {
  *events = 0;
  curl_multi_poll(multi_, nullptr, 0, wait_ms, events);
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

bool Request::QueryNow(DWORD* bytes_available, int wait_ms, BOOL* result) {
  *result = FALSE;
  *bytes_available = 0;
  std::lock_guard<std::mutex> use(use_mutex_);
  if (phase_ == Phase::kNotSent && !cancelled_) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    return true;
  }
  const bool may_wait = wait_ms == kNoLimit;
  bool tried = false;  // libcurl has read once (a query with a limit, or a pending one)
  std::chrono::steady_clock::time_point deadline;  // of a query with a limit, once it has to wait
  IdleTimer idle(receive_timeout_ms_);
  // A synchronous waiting query does not read: once the connection has bytes, the next
  // (filling) read takes them straight into its own buffer. A pending one (on the
  // runner) lets libcurl read them, so that the runner's watch finds the socket empty
  // once the call has ended (see AsyncRunner). One with a limit lets libcurl read what
  // the socket has, so that the count it gives is of body bytes a read of that many gets
  // at once (the socket's count includes framing); within its limit it waits for the
  // socket and lets libcurl read again.
  for (;;) {
    if (cancelled_) {
      *result = FailAsCancelled();
      return true;
    }
    if (!sink_.empty()) {
      *bytes_available =
          static_cast<DWORD>(std::min<std::size_t>(sink_.kept(), std::numeric_limits<DWORD>::max()));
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
      Resume();  // libcurl holds the next chunk: it is kept
      continue;
    }
    if (!may_wait) {
      if (tried) {
        // The clock is read only once the socket had nothing.
        auto now = std::chrono::steady_clock::now();
        if (deadline == std::chrono::steady_clock::time_point()) {
          deadline = now + std::chrono::milliseconds(wait_ms);
        }
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now).count();
        if (left <= 0) return false;
        // Rounded up: poll's unit is the millisecond.
        curl_multi_poll(multi_, nullptr, 0, static_cast<int>((left + 999) / 1000), nullptr);
        if (cancelled_) continue;
      }
      Perform();
      tried = true;
      continue;
    }
    if (asynchronous() && !tried) {
      // A pending query starts when the runner's watch saw the socket's bytes: libcurl
      // takes them before anything waits.
      Perform();
      tried = true;
      continue;
    }
    int wait_ms = kPollMilliseconds;
    if (!idle.BeforeWait(received_, &wait_ms)) {
      TimeOut();
      continue;
    }
    int events = 0;
    if (!WaitForSocket(wait_ms, &events)) {
      *result = FailAsCancelled();
      return true;
    }
    int waiting = 0;
    int socket = events > 0 && !asynchronous() ? ReadSocket() : -1;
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

std::size_t Request::OnBody(char* data, std::size_t size, std::size_t count, void* self) noexcept {
  Request* request = static_cast<Request*>(self);
  try {
    return request->TakeBody(data, size * count);
  } catch (const std::bad_alloc&) {
    // Nothing may leave a callback of libcurl's: a count it did not hand over fails the
    // transfer, with the reason kept.
    request->callback_error_ = ERROR_NOT_ENOUGH_MEMORY;
    return 0;
  }
}

std::size_t Request::TakeBody(char* data, std::size_t length) {
  if (!head_.saw_status()) {
    // No status line yet: these are the bytes of an answer libcurl did not recognise.
    std::string body;
    DWORD error = head_.TakeRawBytes(data, length, &body);
    if (error != ERROR_SUCCESS) {
      callback_error_ = error;
      return 0;
    }
    if (!body.empty()) Deliver(body.data(), body.size());
    return length;
  }
  ++received_;
  head_.BodyStarted();
  Deliver(data, length);
  return length;
}

void Request::Deliver(const char* data, std::size_t size) {
  if (sink_.Deliver(data, size) && !paused_) {
    // Enough kept: libcurl stops reading the socket (it keeps what it has already read
    // and not yet handed over, at most one receive buffer) until Resume. Allowed from
    // the write callback; the transfer lock is already held by Perform.
    paused_ = true;
    curl_easy_pause(easy_, CURLPAUSE_RECV);
  }
}

}  // namespace wininet
