// An in-process HTTP/1.1 server on a free loopback port, written on raw sockets so that
// tests can inject faults exactly where they want them: stalls, drips, dropped
// connections, odd status lines, authentication challenges. Each connection is served on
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

// What the server answers on one path. Build one with the factory functions and adjust
// the fields; unknown paths get a 404 page.
struct Route {
  enum class Framing { kContentLength, kChunked, kCloseDelimited };
  enum class Auth { kNone, kBasic, kDigest };
  // How the connection goes on once the answer has been sent.
  enum class Ending {
    kKeep,   // as the framing says: kept for the next request, or closed after a close-delimited body
    kClose,  // closed (FIN)
    kReset,  // reset (RST): a close with a zero linger time
    kStall,  // kept open with nothing more sent, until the client closes it
  };

  int status = 200;                                          // status code of the final answer
  std::string reason = "OK";                                 // reason phrase
  std::string status_line;                                   // replaces "HTTP/1.1 <status> <reason>"
  std::vector<std::pair<std::string, std::string>> headers;  // extra header fields
  std::string body;                                          // body bytes
  Framing framing = Framing::kContentLength;                 // how the body's end is shown
  std::vector<std::size_t> chunk_sizes;                      // chunk sizes for kChunked, cycled
  std::size_t stall_after = SIZE_MAX;  // after this many body bytes send nothing more, keep open
  std::size_t drop_after = SIZE_MAX;   // after this many body bytes close the connection
  int drip_interval_ms = 0;            // > 0: send the body one byte (or chunk) per interval
  std::size_t drip_bytes = 1;          // bytes sent per drip interval (a plain body's)
  std::size_t head_split = SIZE_MAX;   // send the head in two writes split here, 50 ms apart
  bool stall_before_head = false;      // read the request, then answer nothing, keep open
  Auth auth = Auth::kNone;             // challenge to answer before the route is served
  std::string user;                    // expected user name for auth
  std::string password;                // expected password for auth
  std::string realm = "test";          // realm named in the challenge
  bool send_raw = false;               // send `raw` (even empty) instead of a head and body
  std::string raw;                     // the bytes sent when send_raw
  std::string endless;                 // non-empty: after the answer, sent again and again until closed
  Ending ending = Ending::kKeep;       // what follows the answer (for a drop_after body too)

  // A body that pauses once (a plain one, neither chunked nor dripped): after pause_after
  // bytes, nothing for pause_ms, then the rest.
  std::size_t pause_after = SIZE_MAX;
  int pause_ms = 0;
  // > 0: a send that cannot go on for this long closes the connection, as a server that
  // drops a client which stopped reading.
  int send_timeout_ms = 0;

  // Validators and byte ranges (for a 200 with a Content-Length). Each non-empty field is
  // sent as its header; with serve_ranges a "Range: bytes=N-[M]" whose If-Range (if any)
  // matches gets a 206 with its Content-Range, as range_reply says.
  enum class RangeReply {
    kPartial,         // 206, Content-Range bytes N-M/size, bytes [N, M]
    kWhole,           // the whole body with a 200, as a server that ignores ranges
    kOtherValidator,  // a right 206, but with another ETag and Last-Modified
    kNoValidator,     // a right 206 that names neither ETag nor Last-Modified
    kOtherStart,      // a 206 whose Content-Range (and bytes) start 1000 bytes before N (after, near 0)
    kOtherTotal,      // a 206 from N whose Content-Range gives a total 1000 bytes larger
  };
  bool serve_ranges = false;
  RangeReply range_reply = RangeReply::kPartial;
  std::string accept_ranges;  // e.g. "bytes", "none"
  std::string etag;           // as sent, quotes included: "\"v1\"", "W/\"v1\""
  std::string last_modified;  // e.g. "Wed, 21 Oct 2026 07:28:00 GMT"

  // Faults of the first answers only: the route's i-th answer on the path (0 = the first;
  // challenges not counted) ends its body after breaks[i] bytes of that answer, as
  // break_ending says; later ones are served whole, and so is one given SIZE_MAX.
  std::vector<std::size_t> breaks;
  Ending break_ending = Ending::kClose;
  // The i-th answer is this status with an empty body instead (0: the route's own answer),
  // as a server busy for a moment (503) or one whose file went away (404).
  std::vector<int> stand_ins;

  // Broken chunk framing (for kChunked).
  enum class ChunkFault {
    kNone,
    kNoLastChunk,  // every chunk, but not the last (zero) one, then a close
    kBadSize,      // after chunk_fault_after body bytes, a size line that is not hex, then a close
  };
  ChunkFault chunk_fault = ChunkFault::kNone;
  std::size_t chunk_fault_after = 0;

  static Route File(std::string bytes, std::string content_type = "application/octet-stream");
  static Route Empty();
  static Route Chunked(std::string bytes, std::vector<std::size_t> chunk_sizes);
  static Route Redirect(int status, std::string location);
  static Route NotFound();
  static Route Basic(std::string user, std::string password, std::string bytes);
  static Route Digest(std::string user, std::string password, std::string bytes);
  static Route Stall(std::string first_bytes,
                     std::size_t declared_length);  // headers, a few bytes, then silence
  static Route Drip(std::string bytes, int interval_ms);
  static Route DropMidBody(std::string bytes, std::size_t after);
  static Route Icy(std::string bytes);  // "ICY 200 OK", close-delimited body
  // Exactly these bytes, whatever was asked, then the ending.
  static Route Raw(std::string bytes, Ending ending = Ending::kClose);
  // These bytes, then `repeated` over and over (one byte per drip interval when > 0),
  // until the client goes away: a head or body that never ends.
  static Route Endless(std::string start, std::string repeated, int drip_interval_ms);
  // A file that can be resumed: ranges served, "Accept-Ranges: bytes" and an ETag.
  static Route Resumable(std::string bytes, std::string etag = "\"v1\"");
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

  // Sets (or replaces) the answer on a path (the request target without the query); its
  // answers are counted from 0 again.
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
  struct Client;

  void AcceptLoop();
  void JoinFinishedWorkers();  // with mutex_ held
  void Serve(std::shared_ptr<Client> client);
  bool ServeOne(Client& client, const RecordedRequest& request);  // false: close the connection
  bool SendAll(Client& client, const void* data, std::size_t size);
  // Body bytes [from, to) of the route, cut after `cut` of them; true when all were sent.
  bool SendBody(Client& client, const Route& route, std::size_t from, std::size_t to, std::size_t cut);
  bool SendRaw(Client& client, const Route& route);           // raw and endless bytes; false: stop serving
  bool End(Client& client, Route::Ending ending, bool keep);  // applies an ending
  bool Pause(int milliseconds);                               // false when stopping
  void WaitForPeerClose(Client& client);
  bool CheckAuth(const Route& route, const RecordedRequest& request, std::string* challenge);

  int listen_fd_ = -1;                            // listening socket, -1 after Stop
  int wake_fd_ = -1;                              // eventfd that wakes every poll on Stop
  std::uint16_t port_ = 0;                        // the port listened on
  std::atomic<bool> stopping_{false};             // set by Stop
  std::atomic<int> connections_{0};               // connections accepted so far
  std::thread acceptor_;                          // runs AcceptLoop
  mutable std::mutex mutex_;                      // guards the fields below
  std::condition_variable stop_cv_;               // wakes pausing senders on Stop
  std::map<std::string, Route> routes_;           // answers by path
  std::vector<RecordedRequest> requests_;         // every request received, in order
  std::map<std::string, std::size_t> served_;     // the routes' answers so far, by path
  std::vector<std::shared_ptr<Client>> clients_;  // open connections
  std::vector<std::thread> workers_;              // one per accepted connection not yet joined
  std::vector<std::thread::id> finished_;         // workers whose connection is over, to be joined
  std::uint64_t nonce_counter_ = 0;               // makes digest nonces unique
};

// Test helpers shared by the HTTP tests.
std::string PatternBytes(std::size_t size, unsigned seed = 1);  // deterministic non-text bytes
std::string Base64(const std::string& bytes);
std::string Md5Hex(const std::string& bytes);

}  // namespace test_support
