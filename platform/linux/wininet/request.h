// A request (HttpOpenRequestW): one libcurl easy handle, driven by a multi handle of its
// own on the thread that calls into it.
//
// Reading:
// - The socket is read only while a caller sends, queries or reads (or, for an
//   asynchronous request, while such a call is pending), so an idle reader holds the
//   server back through TCP flow control: libcurl reads ahead only until a bounded amount
//   is kept, then the transfer is paused.
// - Body bytes go from libcurl's write callback straight into the reader's buffer; only
//   what does not fit is kept for the next read.
// - Every wait sleeps until the socket has a byte or its end, the receive time-out, or
//   a close from another thread: none returns at once while there is nothing to do.
//
// Asynchronous requests (InternetHandle::asynchronous()):
// - A query or read that can be answered from what is kept or already on the socket
//   completes at once; one that would wait, and every send, returns FALSE with
//   ERROR_IO_PENDING, goes on on the request's runner thread, and ends with
//   INTERNET_STATUS_REQUEST_COMPLETE (dwResult TRUE or FALSE).
// - A pending query does not write its count (ask again); a pending read writes the bytes
//   and the count it was given, which must stay valid until then.
// - A read returns the bytes at hand, at least one, rather than waiting to fill its
//   buffer.
// - A call made while another is pending fails with ERROR_INTERNET_INCORRECT_HANDLE_STATE.
// - Closing the handle ends a pending call (ERROR_INTERNET_OPERATION_CANCELLED) before
//   InternetCloseHandle returns.
//
// Failures:
// - Failures of the transfer are failures of the read or query that meets them, once the
//   bytes that came before are taken: a body cut short, broken chunk framing, a reset, and
//   the receive time-out.
// - The receive time-out counts only time spent waiting inside a call (see IdleTimer), and
//   only body bytes count as a sign of life: the final head must be in within the time-out
//   once the request went out, however the server paces it (interim answers, redirects
//   and retries included).
// - A normal end of the body is a read of 0 bytes.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "wininet/async_runner.h"
#include "wininet/body_sink.h"
#include "wininet/head_collector.h"
#include "wininet/idle_timer.h"
#include "wininet/internet_handle.h"
#include "wininet/session.h"

namespace wininet {

// libcurl's receive buffer: a fast stream is read in recvs of up to this many bytes
// (libcurl's default is 16 KiB), each followed by a pause until the reader has taken
// them, so a larger buffer means fewer recvs, pauses and resumes per byte. libcurl sets
// the size when a transfer starts and keeps it to its end. Memory backs only what is
// written: a slow stream's recvs get a few KiB each and touch no more of this buffer or of
// the kept bytes (which give their pages back once fills stay small, see KeptBytes).
constexpr std::size_t kReceiveBufferBytes = 256 * 1024;

// Longest wait in curl_multi_poll before libcurl's timers are run again; a close wakes
// the wait at once.
constexpr int kPollMilliseconds = 1000;

class Request : public InternetHandle, public std::enable_shared_from_this<Request> {
 public:
  // `target` is the request target as sent (percent-encoded, starting with "/").
  // Null with the error code when libcurl cannot create the handles.
  static std::shared_ptr<Request> Create(std::shared_ptr<Connection> connection, std::string verb,
                                         std::string target, bool http10, std::string referrer, DWORD flags,
                                         DWORD* error);
  ~Request() override;

  // Each returns FALSE with SetLastError on failure, like the WinINet call it serves.
  BOOL Send(const std::vector<std::string>& headers, const void* body, DWORD body_size);
  BOOL Read(void* buffer, DWORD size, DWORD* bytes_read);
  BOOL QueryAvailable(DWORD* bytes_available);
  BOOL QueryInfo(DWORD level, void* buffer, DWORD* buffer_length, DWORD* index);

  bool SetOption(DWORD option, const void* buffer, DWORD length, DWORD* error) override;
  bool QueryOption(DWORD option, void* buffer, DWORD* length, DWORD* error) const override;
  // An "Accept: ..." line sent with the request (before it is sent).
  void SetAcceptTypes(std::string accept_line) { accept_ = std::move(accept_line); }

 private:
  enum class Phase { kNotSent, kSent };
  static constexpr int kNoLimit = -1;  // a wait without a time limit
  // How far a read goes before it returns.
  enum class ReadMode {
    kFill,         // until the buffer is full or the body ends (a synchronous read)
    kAtHand,       // only what is kept or on the socket now; nothing at hand: would wait
    kWaitForSome,  // until at least one byte arrives or the body ends
  };

  Request(std::shared_ptr<Connection> connection, DWORD flags);
  void OnClose() override;

  // The calls themselves. Query and read return false when they would have to wait and
  // may not (nothing is taken then); otherwise true with the call's result in *result.
  BOOL SendNow(const std::vector<std::string>& headers, const void* body, DWORD body_size);
  // The two halves of a send, under use_mutex_: starting the exchange (false with the
  // error set when it cannot start), and waiting up to `wait_ms` for the final head
  // (false when that time ran out).
  bool StartSend(const std::vector<std::string>& headers, const void* body, DWORD body_size);
  bool AwaitHead(int wait_ms, BOOL* result);
  bool ReadNow(void* buffer, DWORD size, DWORD* bytes_read, ReadMode mode, BOOL* result);
  // A query waits up to `wait_ms` (kNoLimit: for the server). One with a limit counts only
  // body bytes a read gets at once: it lets libcurl read what the socket has.
  bool QueryNow(DWORD* bytes_available, int wait_ms, BOOL* result);
  // Marks a call in progress on an asynchronous request; false (with the error set) when
  // one is pending already.
  bool BeginCall();
  // Hands the rest of a call to the runner: FALSE with ERROR_IO_PENDING, or with the
  // error when the runner cannot take it. `reads_body`: the call waits for the body's
  // socket and reads what arrives (a query or a read, not a send).
  BOOL Pend(std::function<BOOL()> call, bool reads_body = false);

  // Option setup (request_options.cpp): everything libcurl is told before a send.
  bool Configure(const std::vector<std::string>& headers, const void* body, DWORD body_size);
  void ApplyTimeouts();

  void StartTransfer();
  void StopTransfer();
  // Lifts the pause set by the write callback; libcurl delivers the chunk it held.
  void Resume();
  // Runs libcurl until `enough` holds, the transfer ends, or the handle is closed
  // (false: closed). Waits in curl_multi_poll for up to `wait_ms` in all (kNoLimit: no
  // limit; 0: returns once libcurl has taken what the socket had). A wait that reaches
  // the receive time-out ends the transfer (TimeOut) and returns true.
  template <class Enough>
  bool Drive(Enough enough, int wait_ms = kNoLimit);
  void Perform();
  // Ends the transfer as failed with ERROR_INTERNET_TIMEOUT; the connection is not reused.
  void TimeOut();
  // Waits up to `wait_ms` for the transfer's sockets; false when the handle was closed.
  bool WaitForSocket(int wait_ms, int* events);
  // The descriptor libcurl waits to read for the transfer, -1 if none (from
  // curl_multi_fdset: CURLINFO_ACTIVESOCKET names a connection only once its transfer is
  // over). The runner watches it between pending calls; a synchronous query asks it how
  // many bytes are there.
  int ReadSocket();
  // Sets ERROR_INTERNET_OPERATION_CANCELLED (the handle was closed) and returns FALSE.
  static BOOL FailAsCancelled();
  DWORD TransferError() const;

  // libcurl's callbacks, with the request as user data: a new attempt and the head's
  // lines (request_head.cpp, into head_), the body (into sink_). Each lets nothing out and
  // turns a failure (the collector's, or no memory) into a failed transfer. TakeBody does
  // the body's work and may throw std::bad_alloc; Deliver pauses the transfer when the
  // sink asks.
  static int OnPrerequest(void* self, char*, char*, int, int) noexcept;
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self) noexcept;
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self) noexcept;
  std::size_t TakeBody(char* data, std::size_t length);
  void Deliver(const char* data, std::size_t size);

  const std::shared_ptr<Connection> connection_;  // host, port, credentials, session
  const DWORD flags_;                             // INTERNET_FLAG_* of the request
  CURL* easy_ = nullptr;                          // the transfer
  CURLM* multi_ = nullptr;                        // drives the transfer; woken on close
  curl_slist* header_list_ = nullptr;             // request header fields given to libcurl
  std::string url_;                               // the URL requested
  std::string verb_;                              // request method
  std::string referrer_;                          // Referer, empty for none
  std::string body_;                              // request body sent with the request
  std::string accept_;                            // "Accept: ..." line, empty for libcurl's default
  bool http10_ = false;                           // speak HTTP/1.0
  bool in_multi_ = false;                         // easy_ is added to multi_
  std::mutex use_mutex_;                          // one sender/reader at a time
  Phase phase_ = Phase::kNotSent;                 // whether a transfer has started
  std::atomic<DWORD> receive_timeout_ms_{0};      // the receive time-out in force (options' copy)

  // The transfer's state, written on the driving thread (the callbacks among it).
  HeadCollector head_;                        // the response's heads, attempt by attempt
  BodySink sink_;                             // body bytes into the reader's buffer, the rest kept
  DWORD callback_error_ = 0;                  // reason the transfer was stopped by us, 0 if none
  std::uint64_t received_ = 0;                // body pieces received: any change is a sign of life
  bool paused_ = false;                       // the transfer is paused until Resume
  bool done_ = false;                         // the transfer has ended
  CURLcode result_ = CURLE_OK;                // its result
  std::atomic<bool> cancelled_{false};        // closed: every wait returns at once
  std::atomic<bool> options_changed_{false};  // timeouts changed since they were given to libcurl

  // Asynchronous calls.
  std::atomic<bool> busy_{false};  // an asynchronous call is in progress or pending
  int answered_at_once_ = 2;       // asynchronous queries in a row answered on the caller's thread
  AsyncRunner runner_;             // runs pending calls; stopped by OnClose
};

}  // namespace wininet
