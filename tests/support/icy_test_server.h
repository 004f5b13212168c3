// A station for the filter's tests: an in-process server on a free loopback port that
// answers each connection in turn with one of a list of answers: a stream, ICY metadata
// interleaved in it every `metaint` audio bytes when the request asks for it (or always,
// as a server that does not listen), sent in writes of chosen sizes with pauses between
// them, so that a block lands across reads and samples where a test wants it; then a
// close, a reset or silence, or a status with a text body (a mount that is away). Every
// connection is recorded with its request's fields and when it came.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

struct IcyAnswer {
  enum class Ending { kClose, kReset, kStall };

  int status = 200;                  // not 200: this status with `reason_text` as a text/plain body
  std::string reason_text;           // that body
  std::uint32_t metaint = 0;         // audio bytes between blocks; 0: no metadata
  bool always_metadata = false;      // interleave even when the request did not ask for it
  std::string audio;                 // the audio bytes
  std::vector<std::string> blocks;   // the block after each interval in turn ("" a zero-length one);
                                     // past the list's end, zero-length blocks
  std::vector<std::size_t> writes;   // the body's write sizes, cycled (empty: one write)
  int write_pause_ms = 0;            // a pause after each write
  std::size_t cut_after = SIZE_MAX;  // end the body after this many of its bytes (metadata counted)
  Ending ending = Ending::kClose;    // what follows the body

  // The body as sent: the audio with the blocks interleaved (each a length byte and the
  // text padded with zeros to a multiple of 16).
  static std::string Interleave(const std::string& audio, std::uint32_t metaint,
                                const std::vector<std::string>& blocks);
};

// One connection's request.
struct IcyRequest {
  std::string head;                                // the request's head as received
  bool asked_metadata = false;                     // it carried "Icy-MetaData: 1"
  std::string user_agent;                          // its User-Agent
  std::chrono::steady_clock::time_point received;  // when its head was in
};

class IcyTestServer {
 public:
  IcyTestServer();
  ~IcyTestServer();
  IcyTestServer(const IcyTestServer&) = delete;
  IcyTestServer& operator=(const IcyTestServer&) = delete;

  bool Ok() const { return listen_fd_ >= 0; }
  std::string Url(const std::string& path = "/stream") const;

  // The i-th connection gets answers[i], every later one `rest`.
  void SetAnswers(std::vector<IcyAnswer> answers, IcyAnswer rest);
  std::vector<IcyRequest> Requests();
  void Stop();

 private:
  void AcceptLoop();
  void Serve(int fd, std::size_t index);
  bool Send(int fd, const char* data, std::size_t size);
  bool Pause(int milliseconds);

  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;                  // guards the fields below
  std::vector<IcyAnswer> answers_;    // in the order connections come
  IcyAnswer rest_;                    // for the connections after them
  std::vector<IcyRequest> requests_;  // one per connection, in order
  std::vector<std::thread> workers_;  // one per connection
  std::vector<int> open_fds_;         // connections not yet closed
};

}  // namespace test_support
