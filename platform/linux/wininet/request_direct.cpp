// A long body of a known length without framing read from the socket by the request itself: libcurl has
// parsed the head and handed over the first bytes, and is then paused for good. A read
// receives straight into the reader's buffer; while the stream is well ahead of its
// reader, a query or a small read receives what the socket holds (up to
// kDirectBatchBytes) into the kept bytes, which serve the reads after it. libcurl's path
// copies each byte out of its receive buffer as well, and makes a receive, a pause and a
// resume per buffer.
#include <poll.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <new>

#include "wininet/request.h"

namespace wininet {

namespace {

// True for a URL or proxy that libcurl speaks TLS to: the socket then carries records,
// not the body.
bool IsTls(const std::string& url) { return url.size() >= 8 && strncasecmp(url.c_str(), "https://", 8) == 0; }

// Whether the proxy the request may go through is reached over TLS. The session's own
// proxy, else the environment's, which libcurl reads itself; a host it bypasses for this
// URL is counted too (the body is then left to libcurl).
bool ProxyMayBeTls(const Session& session) {
  if (session.access_type() == INTERNET_OPEN_TYPE_DIRECT) return false;
  if (session.access_type() == INTERNET_OPEN_TYPE_PROXY) return IsTls(session.proxy());
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && IsTls(value)) return true;
  }
  return false;
}

}  // namespace

bool Request::WantsDirectRead(std::uint64_t* length) const {
  *length = 0;
  if (discarding_ || !saw_status_ || wake_fd_ < 0 || ProxyMayBeTls(connection_->session())) return false;
  std::lock_guard<std::mutex> head_lock(head_mutex_);
  // Only a success's body: the body of an answer libcurl may go on from (a redirect, an
  // authentication challenge) or of an error page stays with libcurl.
  if (head_.status() < 200 || head_.status() > 299) return false;
  if (IsTls(attempt_url_.empty() ? url_ : attempt_url_)) return false;
  if (head_.Field("Transfer-Encoding", 0) != nullptr) return false;
  const std::string* field = head_.Field("Content-Length", 0);
  if (field == nullptr || head_.Field("Content-Length", 1) != nullptr || field->empty()) return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long value = std::strtoull(field->c_str(), &end, 10);
  if (*end != '\0' || errno == ERANGE || (*field)[0] == '-') return false;
  *length = value;
  return value > body_bytes_ && value - body_bytes_ >= kDirectMinimumBytes;
}

void Request::EnterDirect() {
  if (!direct_wanted_ || direct_socket_ >= 0) return;
  if (done_ || cancelled_) {
    direct_wanted_ = false;
    return;
  }
  if (paused_) {
    // The chunk libcurl holds comes after the kept bytes and before the socket's.
    if (!kept_.empty()) return;
    holding_for_direct_ = true;
    Resume();
    holding_for_direct_ = false;
    if (done_) {
      direct_wanted_ = false;
      return;
    }
  }
  direct_wanted_ = false;
  // libcurl names the socket only while it waits to read it (not paused); it leaves out
  // one beyond FD_SETSIZE, whose body libcurl then goes on reading.
  const int socket = ReadSocket();
  if (socket < 0) return;
  std::lock_guard<std::mutex> lock(connection_->session().transfer_lock());
  if (curl_easy_pause(easy_, CURLPAUSE_RECV) != CURLE_OK) return;
  direct_socket_ = socket;
  direct_batching_ = false;
}

void Request::EndDirect(DWORD error) {
  direct_socket_ = -1;
  if (error != ERROR_SUCCESS) callback_error_ = error;
  done_ = true;
  result_ = CURLE_OK;
  std::lock_guard<std::mutex> lock(connection_->session().transfer_lock());
  if (in_multi_) curl_multi_remove_handle(multi_, easy_);
  in_multi_ = false;
}

std::size_t Request::ReceiveDirect(char* out, std::size_t size) {
  const std::uint64_t left = DirectLeft();
  size = static_cast<std::size_t>(std::min<std::uint64_t>(size, left));
  if (size == 0) return 0;
  for (;;) {
    ssize_t got = recv(direct_socket_, out, size, MSG_DONTWAIT);
    if (got > 0) {
      body_bytes_ += static_cast<std::uint64_t>(got);
      ++received_;
      if (DirectLeft() == 0) EndDirect(ERROR_SUCCESS);
      return static_cast<std::size_t>(got);
    }
    if (got < 0 && errno == EINTR) continue;
    EndDirectIfClosed(got);
    return 0;
  }
}

std::size_t Request::ReceiveBatch() {
  char* room = nullptr;
  try {
    room = kept_.RoomWhenEmpty(kDirectBatchBytes, last_reader_);
  } catch (const std::bad_alloc&) {
    // The read that meets it fails, as a read of a transfer that failed does.
    EndDirect(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  std::size_t got = ReceiveDirect(room, kDirectBatchBytes);
  kept_.Added(got);
  // A socket that no longer holds a quarter batch has a stream that is not ahead of its
  // reader: its bytes go straight to the reads again.
  direct_batching_ = got >= kDirectBatchBytes / 4;
  return got;
}

bool Request::EndDirectIfClosed(ssize_t got) {
  if (got == 0) {
    // The server closed before the body's length was reached.
    EndDirect(ERROR_INTERNET_CONNECTION_ABORTED);
    return true;
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return false;
  // The system reports a socket's error once: it is taken here.
  EndDirect(errno == ECONNRESET ? ERROR_INTERNET_CONNECTION_RESET : ERROR_INTERNET_CONNECTION_ABORTED);
  return true;
}

bool Request::WaitDirect(IdleTimer* idle, int wait_ms) {
  int timeout = wait_ms == kNoLimit ? kPollMilliseconds : std::min(wait_ms, kPollMilliseconds);
  if (!idle->BeforeWait(received_, &timeout)) {
    TimeOut();
    return true;
  }
  // A signal (EINTR) ends the wait early: the caller looks again and waits once more.
  pollfd waits[2] = {{direct_socket_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  poll(waits, 2, timeout);
  return !cancelled_;
}

bool Request::ReadDirect(char* out, std::size_t size, std::size_t* filled, ReadMode mode) {
  IdleTimer idle(receive_timeout_ms_);
  last_reader_ = out;
  for (;;) {
    *filled += kept_.Take(out + *filled, size - *filled);
    if (direct_socket_ >= 0 && *filled < size) {
      if (direct_batching_ && size - *filled <= kDirectBatchBytes / 4) {
        // A small read of a stream ahead of it: one receive serves the reads after it.
        if (ReceiveBatch() > 0) *filled += kept_.Take(out + *filled, size - *filled);
      } else {
        *filled += ReceiveDirect(out + *filled, size - *filled);
      }
    }
    if (*filled == size || done_ || (mode != ReadMode::kFill && *filled > 0)) return true;
    if (mode == ReadMode::kAtHand) return true;  // nothing at hand: the caller sees it would wait
    if (!WaitDirect(&idle, kNoLimit)) return false;
  }
}

bool Request::QueryDirect(DWORD* bytes_available, int wait_ms, BOOL* result) {
  IdleTimer idle(receive_timeout_ms_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(wait_ms, 0));
  for (;;) {
    if (cancelled_) {
      *result = FailAsCancelled();
      return true;
    }
    if (!kept_.empty()) {
      *bytes_available = static_cast<DWORD>(kept_.size());
      *result = TRUE;
      return true;
    }
    if (direct_socket_ < 0) {
      // The body ended: its failure, or a count of 0.
      if (TransferError() != ERROR_SUCCESS) {
        SetLastError(TransferError());
        return true;
      }
      *result = TRUE;
      return true;
    }
    // A stream ahead of its reader is received in batches, and the count is of bytes
    // received (no system call to ask the socket). Otherwise the socket is asked first: a
    // count under a quarter batch is left there for the reads to take straight. A
    // receive shows an end or a failure too.
    if (!direct_batching_) {
      int waiting = 0;
      if (ioctl(direct_socket_, FIONREAD, &waiting) == 0 && waiting > 0 &&
          static_cast<std::size_t>(waiting) < kDirectBatchBytes / 4) {
        *bytes_available =
            static_cast<DWORD>(std::min<std::uint64_t>(static_cast<std::uint64_t>(waiting), DirectLeft()));
        *result = TRUE;
        return true;
      }
    }
    if (ReceiveBatch() > 0 || direct_socket_ < 0) continue;
    int wait = kNoLimit;
    if (wait_ms != kNoLimit) {
      auto left =
          std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      wait = static_cast<int>((left.count() + 999) / 1000);
    }
    if (!WaitDirect(&idle, wait)) {
      *result = FailAsCancelled();
      return true;
    }
  }
}

}  // namespace wininet
