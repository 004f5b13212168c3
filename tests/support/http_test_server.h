// An in-process HTTP/1.1 server on a free loopback port, written on raw sockets so that
// tests can inject faults exactly where they want them: each path is given a route whose
// answers are played step by step (http_answer.h), so stalls, drips, dropped
// connections, odd heads and broken framing go on the wire exactly as a test says.
// Requests without the route's credentials are challenged. Each connection is served on
// its own thread; every request is recorded for the test to inspect.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/http_answer.h"

namespace test_support {

// One request as the server received it.
struct RecordedRequest {
  std::string method;                                        // request method, e.g. "GET"
  std::string target;                                        // request target as sent, e.g. "/a?b"
  std::string version;                                       // protocol, e.g. "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;  // header fields in order received
  std::string body;                                          // request body (by Content-Length)
  int connection = 0;  // number of the TCP connection it came on (1 = first accepted)
  std::chrono::steady_clock::time_point received;  // when its head was in

  // The value of the first header of that name (compared without regard to case).
  bool HasHeader(const std::string& name) const;
  std::string Header(const std::string& name) const;
};

class HttpTestServer {
 public:
  HttpTestServer();  // listens on 127.0.0.1, a free port; serving starts at once
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  bool Ok() const { return listen_fd_ >= 0; }  // false if no socket could be opened
  std::uint16_t Port() const { return port_; }
  std::string Url(const std::string& path) const;  // "http://127.0.0.1:<port><path>"

  // Sets (or replaces) the route of a path (the request target without the query); its
  // answers are counted from the first again. Paths without a route get Answer::NotFound.
  void Handle(const std::string& path, Route route);

  std::vector<RecordedRequest> Requests() const;
  std::vector<RecordedRequest> RequestsFor(const std::string& path) const;
  // Forgets the requests recorded so far (a long-running test keeps its memory flat).
  void ClearRequests();
  int ConnectionCount() const { return connections_.load(); }

  // Closes every open connection from the server's side (its threads end); serving goes on.
  void DropConnections();

  // Stops serving: cuts every open connection and joins every thread. Idempotent.
  void Stop();

 private:
  // One accepted connection.
  struct Client {
    int fd = -1;               // the connection's socket
    int number = 0;            // 1 for the first connection accepted
    std::string input;         // bytes received but not yet parsed
    int send_timeout_ms = -1;  // how long a send may wait for the client (-1: for ever)
  };
  class Player;  // plays an answer's steps on a connection (http_test_server_play.cpp)

  void AcceptLoop();
  void JoinFinishedWorkers();  // with mutex_ held
  void Serve(std::shared_ptr<Client> client);
  bool ServeOne(Client& client, const RecordedRequest& request);  // false: close the connection
  // Plays the answer's steps in order; false when the connection is to close.
  bool Play(Client& client, const RecordedRequest& request, const Answer& answer);
  bool SendAll(Client& client, const void* data, std::size_t size);
  bool Pause(int milliseconds);  // false when stopping
  void WaitForPeerClose(Client& client);
  // True when the request may have the route's answers; otherwise the challenge to send.
  bool CheckAuth(const Route& route, const RecordedRequest& request, std::string* challenge);

  int listen_fd_ = -1;                                          // listening socket, -1 after Stop
  int wake_fd_ = -1;                                            // eventfd that wakes every poll on Stop
  std::uint16_t port_ = 0;                                      // the port listened on
  std::atomic<bool> stopping_{false};                           // set by Stop
  std::atomic<int> connections_{0};                             // connections accepted so far
  std::thread acceptor_;                                        // runs AcceptLoop
  mutable std::mutex mutex_;                                    // guards the fields below
  std::condition_variable stop_cv_;                             // wakes pausing senders on Stop
  std::map<std::string, std::shared_ptr<const Route>> routes_;  // by path
  std::vector<RecordedRequest> requests_;                       // every request received, in order
  std::map<std::string, std::size_t> served_;                   // the routes' answers so far, by path
  std::vector<std::shared_ptr<Client>> clients_;                // open connections
  std::vector<std::thread> workers_;                            // one per accepted connection not yet joined
  std::vector<std::thread::id> finished_;  // workers whose connection is over, to be joined
  std::uint64_t nonce_counter_ = 0;        // makes digest nonces unique
};

// Test helpers shared by the HTTP tests.
std::string PatternBytes(std::size_t size, unsigned seed = 1);  // deterministic non-text bytes
std::string Base64(const std::string& bytes);
std::string Md5Hex(const std::string& bytes);

}  // namespace test_support
