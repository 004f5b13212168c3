// A request (HttpOpenRequestW): one libcurl easy handle, driven by a multi handle of its
// own on the thread that calls into it. Nothing runs in the background: the socket is
// read only while a caller sends, queries or reads, so an idle reader holds the server
// back through TCP flow control (libcurl reads ahead only until a bounded amount is
// kept, then the transfer is paused). Body bytes go from libcurl's write callback straight
// into the reader's buffer; only what does not fit is kept for the next read.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "wininet/internet_handle.h"
#include "wininet/response_head.h"
#include "wininet/session.h"

namespace wininet {

class Request : public InternetHandle {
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
  // An "Accept: ..." line sent with the request (before it is sent).
  void SetAcceptTypes(std::string accept_line) { accept_ = std::move(accept_line); }

 private:
  enum class Phase { kNotSent, kSent };

  Request(std::shared_ptr<Connection> connection, DWORD flags);
  void OnClose() override;

  bool Configure(const std::vector<std::string>& headers, const void* body, DWORD body_size);
  void ApplyTimeouts();
  void StartTransfer();
  void StopTransfer();
  // Lifts the pause set by the write callback; libcurl delivers the chunk it held.
  void Resume();
  // Runs libcurl until `enough` holds, the transfer ends, or the handle is closed
  // (false: closed). May wait in curl_multi_poll.
  template <class Enough>
  bool Drive(Enough enough);
  void Perform();
  bool WaitForSocket(int* events);
  // The descriptor libcurl waits to read for the transfer, -1 if none.
  int ReadSocket();
  BOOL FailIfClosed();
  DWORD TransferError() const;

  // libcurl callbacks, with the request as user data.
  static int OnPrerequest(void* self, char*, char*, int, int);
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);
  std::size_t TakeRawHead(const char* data, std::size_t size);
  void Deliver(const char* data, std::size_t size);
  void EndOfHead();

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

  // Response state, written by the callbacks on the driving thread.
  mutable std::mutex head_mutex_;  // guards head_ and head_final_ for HttpQueryInfoW
  ResponseHead head_;              // the response's status line and fields
  bool head_final_ = false;        // head_ is the final response's (no redirect or retry follows)
  bool saw_status_ = false;        // a status line arrived for the current attempt
  bool head_ended_ = false;        // the current attempt's header block is complete
  bool body_started_ = false;      // body bytes of the current attempt arrived
  std::string raw_head_;           // bytes of a response without HTTP status line, until its head ends
  DWORD callback_error_ = 0;       // reason a callback stopped the transfer, 0 if none

  // Body delivery.
  char* target_ = nullptr;                    // the reader's buffer during a read, else null
  std::size_t target_size_ = 0;               // its size
  std::size_t target_filled_ = 0;             // bytes already in it
  std::vector<char> pending_;                 // a lead, then body bytes that did not fit the reader's buffer
  std::size_t pending_offset_ = 0;            // bytes of pending_ that are lead or already handed out
  bool paused_ = false;                       // the transfer is paused until Resume
  bool discarding_ = false;                   // body bytes delivered now are dropped
  bool done_ = false;                         // the transfer has ended
  CURLcode result_ = CURLE_OK;                // its result
  std::atomic<bool> cancelled_{false};        // closed: every wait returns at once
  std::atomic<bool> options_changed_{false};  // timeouts changed since they were given to libcurl
};

}  // namespace wininet
