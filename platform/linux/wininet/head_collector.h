// HeadCollector: the response head of a transfer as libcurl hands it over, one attempt
// after another (redirects, authentication retries, interim answers), the last one final;
// and the head of a response without an HTTP status line ("ICY 200 OK"), which libcurl
// hands over as body. It decides when the head is the final response's: when the body
// starts, when the transfer ends after a complete head, or at once for an answer libcurl
// does not go on from.
//
// Threads: written on the transfer's driving thread (libcurl's callbacks, through the
// request); the final head and the attempt's URL are read by any thread, under the
// collector's lock (Final, AttemptUrl). The other accessors are the driving thread's.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

#include "platform/types.h"
#include "wininet/response_head.h"

namespace wininet {

class HeadCollector {
 public:
  // Longest head of an attempt, interim answers included, and of a response without an
  // HTTP status line. libcurl refuses more than 300 KiB itself, but in words that tell it
  // from nothing else (a receive error).
  static constexpr std::size_t kMaxHeadBytes = 256 * 1024;
  static constexpr std::size_t kMaxRawHeadBytes = 64 * 1024;

  // Which answers libcurl goes on from with another attempt of its own.
  struct Follows {
    bool redirects = false;    // a redirect with a Location
    bool server_auth = false;  // a 401 (libcurl has server credentials)
    bool proxy_auth = false;   // a 407 (libcurl has proxy credentials)
  };

  // A new transfer: nothing collected, nothing sent yet.
  void Reset(const Follows& follows);
  // A new attempt, its request about to go out on a connection: what came before
  // belonged to an answer that was not the final one.
  void StartAttempt(std::string url);

  // One line of the head from libcurl's header callback (trailer fields are ignored).
  // ERROR_SUCCESS, or the error that fails the transfer.
  DWORD TakeLine(const char* data, std::size_t size);
  // Bytes libcurl hands over as body before any status line: the head of an ICY answer,
  // then its body. ERROR_SUCCESS with the body bytes that came after a complete head in
  // *body (none while the head is incomplete), or the error that fails the transfer
  // (HTTP/0.9 is not taken).
  DWORD TakeRawBytes(const char* data, std::size_t size, std::string* body);
  // Body bytes of the current attempt arrived: its head is final.
  void BodyStarted();
  // The transfer ended without a failure: a complete head is taken as final. Whether
  // the head is final now.
  bool EndTransfer();

  // Driving thread: a status line arrived for the current attempt; its request went out.
  bool saw_status() const { return saw_status_; }
  bool request_sent() const { return request_sent_; }
  // Whether the head is the final response's (driving thread, or under the lock).
  bool final() const { return final_; }

  // Any thread: calls `read` with the final head under the lock and returns true, or
  // false when there is none yet.
  template <class Read>
  bool Final(Read read) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!final_) return false;
    read(head_);
    return true;
  }
  // Any thread: the URL of the current attempt (redirects followed), empty before one.
  std::string AttemptUrl() const;

 private:
  // The header block of an attempt ended: an interim answer is forgotten, another is
  // final unless libcurl goes on from it.
  void EndOfHead();

  mutable std::mutex mutex_;    // guards head_, final_ and attempt_url_ against other threads
  ResponseHead head_;           // the current attempt's status line and fields
  bool final_ = false;          // head_ is the final response's (no redirect or retry follows)
  std::string attempt_url_;     // URL of the current attempt, empty before it
  Follows follows_;             // what libcurl goes on from in this transfer
  bool saw_status_ = false;     // a status line arrived for the current attempt
  bool head_ended_ = false;     // the current attempt's header block is complete
  bool request_sent_ = false;   // an attempt's request went out: the receive time-out applies
  std::string raw_head_;        // bytes of a response without HTTP status line, until its head ends
  std::size_t head_bytes_ = 0;  // bytes of the current attempt's heads so far, interim ones included
};

}  // namespace wininet
