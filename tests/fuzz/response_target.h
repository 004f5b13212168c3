// One input for the WinINet layer's response handling: the input is everything a server
// sends back. An in-process server on loopback answers each connection with those bytes
// and closes; the input is fetched twice the way the internet source fetches (a new
// session, connection and GET request, the send, the status query, reads to the end),
// once synchronously and once through an asynchronous session, with credentials set so
// that challenges are answered, without following redirects (a Location may name any
// host), and with a short receive time-out.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/wininet.h"

namespace fuzz_target {

// Serves the current answer to every connection, one connection at a time.
class AnswerServer {
 public:
  AnswerServer() {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listen_fd_, 16) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::abort();
    }
    port_ = ntohs(address.sin_port);
    std::thread([this] { Serve(); }).detach();  // lives as long as the fuzzing process
  }

  INTERNET_PORT port() const { return port_; }
  void SetAnswer(const std::uint8_t* data, std::size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    answer_.assign(reinterpret_cast<const char*>(data), size);
  }

 private:
  void Serve() {
    for (;;) {
      int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ReadRequestHead(fd);
      std::string answer;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        answer = answer_;
      }
      for (std::size_t at = 0; at < answer.size();) {
        ssize_t sent = send(fd, answer.data() + at, answer.size() - at, MSG_NOSIGNAL);
        if (sent <= 0) break;
        at += static_cast<std::size_t>(sent);
      }
      shutdown(fd, SHUT_WR);
      // Wait for the client to let go, so that no reset cuts what it has not read yet.
      char sink[4096];
      pollfd wait = {fd, POLLIN, 0};
      while (poll(&wait, 1, 2000) > 0 && recv(fd, sink, sizeof(sink), 0) > 0) {
      }
      close(fd);
    }
  }

  static void ReadRequestHead(int fd) {
    std::string head;
    char buffer[4096];
    pollfd wait = {fd, POLLIN, 0};
    while (head.find("\r\n\r\n") == std::string::npos && poll(&wait, 1, 2000) > 0) {
      ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
      if (got <= 0) return;
      head.append(buffer, static_cast<std::size_t>(got));
    }
  }

  int listen_fd_ = -1;      // the listening socket
  INTERNET_PORT port_ = 0;  // its port
  std::mutex mutex_;        // guards answer_
  std::string answer_;      // what every connection gets
};

// The end of an asynchronous fetch's pending calls, reported by the status callback.
class AsyncWait {
 public:
  static void CALLBACK Callback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information, DWORD) {
    if (status != INTERNET_STATUS_REQUEST_COMPLETE) return;
    auto* self = reinterpret_cast<AsyncWait*>(context);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->completed_ = true;
    self->result_ = static_cast<const INTERNET_ASYNC_RESULT*>(information)->dwResult;
    self->done_.notify_all();
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    completed_ = false;
  }
  // After a call answered FALSE: true when it went pending and then succeeded.
  bool Finish() {
    if (GetLastError() != ERROR_IO_PENDING) return false;
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return completed_; });
    return result_ != 0;
  }

 private:
  std::mutex mutex_;              // guards the fields below
  std::condition_variable done_;  // a completion arrived
  bool completed_ = false;        // since the last Reset
  DWORD_PTR result_ = 0;          // its dwResult
};

inline void Fetch(INTERNET_PORT port, std::size_t size, bool async) {
  const DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_PRAGMA_NOCACHE |
                      INTERNET_FLAG_NO_AUTO_REDIRECT;
  AsyncWait wait;
  HINTERNET session =
      InternetOpenW(u"fuzz", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, async ? INTERNET_FLAG_ASYNC : 0);
  if (session == nullptr) std::abort();
  if (async) InternetSetStatusCallbackW(session, &AsyncWait::Callback);
  DWORD timeout = 1000;
  InternetSetOptionW(session, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof(timeout));
  HINTERNET connection =
      InternetConnectW(session, u"127.0.0.1", port, u"user", u"pw", INTERNET_SERVICE_HTTP, flags, 0);
  HINTERNET request = connection == nullptr
                          ? nullptr
                          : HttpOpenRequestW(connection, u"GET", u"/", nullptr, u"", nullptr, flags,
                                             async ? reinterpret_cast<DWORD_PTR>(&wait) : 0);
  // A synchronous call's answer, or an asynchronous one's once it has ended.
  auto call = [&](auto function) {
    wait.Reset();
    return function() || (async && wait.Finish());
  };
  if (request != nullptr && call([&] { return HttpSendRequestW(request, nullptr, 0, nullptr, 0); })) {
    DWORD status = 0;
    DWORD length = sizeof(status);
    HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &length, nullptr);
    WCHAR text[64];
    length = sizeof(text);
    HttpQueryInfoW(request, HTTP_QUERY_CONTENT_TYPE, text, &length, nullptr);
    length = sizeof(status);
    HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &status, &length, nullptr);
    char buffer[8192];
    std::size_t total = 0;
    for (;;) {
      DWORD available = 0;
      DWORD got = 0;
      if (async) {
        // A pending query does not give its count: ask again once it has ended.
        wait.Reset();
        if (!InternetQueryDataAvailable(request, &available, 0, 0)) {
          if (!wait.Finish()) break;
          continue;
        }
        if (available == 0) break;
        DWORD wanted = std::min<DWORD>(available, sizeof(buffer));
        if (!call([&] { return InternetReadFile(request, buffer, wanted, &got); }) || got == 0) break;
      } else {
        InternetQueryDataAvailable(request, &available, 0, 0);
        if (!InternetReadFile(request, buffer, sizeof(buffer), &got) || got == 0) break;
      }
      total += got;
      // The body is never more than the server sent.
      if (total > size) __builtin_trap();
    }
  }
  if (request != nullptr) InternetCloseHandle(request);
  if (connection != nullptr) InternetCloseHandle(connection);
  InternetCloseHandle(session);
}

inline int FetchOne(const std::uint8_t* data, std::size_t size) {
  static AnswerServer* server = [] {
    unsetenv("http_proxy");  // loopback only, never through a proxy
    unsetenv("HTTP_PROXY");
    unsetenv("all_proxy");
    unsetenv("ALL_PROXY");
    return new AnswerServer;
  }();
  server->SetAnswer(data, size);
  Fetch(server->port(), size, /*async=*/false);
  Fetch(server->port(), size, /*async=*/true);
  return 0;
}

}  // namespace fuzz_target
