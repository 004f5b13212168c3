/*
 * Runs an acceptor thread that gives each connection its own worker, which loops: collect a head,
 * parse it, read the body, record the request, check credentials, then pick an answer and play it.
 * The steps played call back into SendAll, Pause and WaitForPeerClose, whose result decides
 * whether the connection goes on. mutex_ guards the routes, records, counters and thread lists,
 * and is not held while an answer is sent. Stop raises stopping_ before it wakes anyone, then
 * joins the acceptor before the workers, so no new worker can appear while the old ones are
 * collected.
 */
#include "support/http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace test_support {

namespace {

constexpr std::size_t kMaxHead = 64 * 1024;  // a request head larger than this is refused

std::string Lower(std::string text) {
  // The lambda takes unsigned char because tolower is undefined for negative values, which a plain
  // char can hold.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string Trim(const std::string& text) {
  std::size_t begin = text.find_first_not_of(" \t");
  // A blank value returns here; substr would throw if begin were npos.
  if (begin == std::string::npos) return std::string();
  std::size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

// "/a?b=1" gives "/a"; without a '?' find returns npos and the whole target is kept.
std::string PathOf(const std::string& target) { return target.substr(0, target.find('?')); }

// Parses a request head (request line + header fields, without the final blank line).
bool ParseHead(const std::string& head, RecordedRequest* request) {
  std::istringstream lines(head);
  std::string line;
  if (!std::getline(lines, line)) return false;
  // getline splits at '\n' only, so the '\r' stays on each line but the last, whose CRLF was cut
  // off with the blank line.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::istringstream first(line);
  if (!(first >> request->method >> request->target >> request->version)) return false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) return false;
    request->headers.emplace_back(line.substr(0, colon), Trim(line.substr(colon + 1)));
  }
  return true;
}

// The value of a parameter (name="value" or name=value) in a digest Authorization header.
std::string DigestParam(const std::string& header, const std::string& name) {
  std::size_t at = 0;
  while ((at = header.find(name + "=", at)) != std::string::npos) {
    // A hit inside a longer name does not count: looking for "nonce=" also finds the tail of
    // "cnonce=", where the character before is 'c'.
    if (at > 0 && header[at - 1] != ' ' && header[at - 1] != ',') {
      at += name.size();
      continue;
    }
    std::size_t begin = at + name.size() + 1;
    if (begin < header.size() && header[begin] == '"') {
      std::string value;  // a quoted string: backslash escapes the next character
      for (std::size_t i = begin + 1; i < header.size() && header[i] != '"'; ++i) {
        if (header[i] == '\\' && i + 1 < header.size()) ++i;
        value += header[i];
      }
      return value;
    }
    // An unquoted value such as nc=00000001 runs to the next comma or to the end of the header.
    std::size_t end = header.find(',', begin);
    return Trim(header.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
  }
  return std::string();
}

}  // namespace

// Tells an absent header from an empty one, which Header cannot, as it returns an empty string for
// both.
bool RecordedRequest::HasHeader(const std::string& name) const {
  for (const auto& field : headers) {
    if (strcasecmp(field.first.c_str(), name.c_str()) == 0) return true;
  }
  return false;
}

std::string RecordedRequest::Header(const std::string& name) const {
  for (const auto& field : headers) {
    if (strcasecmp(field.first.c_str(), name.c_str()) == 0) return field.second;
  }
  return std::string();
}

// On a failure no thread is started and listen_fd_ stays -1, which is what Ok reports.
HttpTestServer::HttpTestServer() {
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || wake_fd_ < 0) {
    if (fd >= 0) close(fd);
    return;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname below reads back which one it was.
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 64) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    return;
  }
  port_ = ntohs(address.sin_port);
  // Set only once the socket is listening, and before the acceptor starts, since that thread reads
  // it.
  listen_fd_ = fd;
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

HttpTestServer::~HttpTestServer() {
  Stop();
  // Closed after Stop has joined the threads that poll it.
  if (wake_fd_ >= 0) close(wake_fd_);
}

std::string HttpTestServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpTestServer::Handle(const std::string& path, Route route) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Workers hold their own shared_ptr to the route they are playing, so replacing it here leaves
  // an answer under way intact.
  routes_[path] = std::make_shared<const Route>(std::move(route));
  served_.erase(path);  // a new route's answers count from its own first
}

// Returns a copy, so a test can look through it while workers go on recording.
std::vector<RecordedRequest> HttpTestServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<RecordedRequest> HttpTestServer::RequestsFor(const std::string& path) const {
  std::vector<RecordedRequest> found;
  // Takes no lock here: Requests locks mutex_ itself, and locking it twice on one thread would
  // deadlock.
  for (auto& request : Requests()) {
    if (PathOf(request.target) == path) found.push_back(request);
  }
  return found;
}

void HttpTestServer::Stop() {
  if (stopping_.exchange(true)) return;
  // The constructor failed, so there is no thread to join and no socket to close.
  if (listen_fd_ < 0) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);  // no sender between its check and its wait
  }
  // An eventfd takes an 8-byte count. Nobody reads it back, so it stays readable and also ends
  // polls that start later.
  std::uint64_t one = 1;
  if (write(wake_fd_, &one, sizeof(one)) < 0) {
    // The eventfd cannot overflow with one write; nothing else to do.
  }
  stop_cv_.notify_all();
  // Joined first: after this nothing can add to clients_ or workers_.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only shut down, not closed: this ends a blocked recv or send, while the worker still owns
    // the descriptor and closes it itself.
    for (auto& client : clients_) shutdown(client->fd, SHUT_RDWR);
    // Taken out so that the joins below run without mutex_, which every worker needs to finish.
    workers.swap(workers_);
  }
  for (auto& worker : workers) worker.join();
  close(listen_fd_);
  listen_fd_ = -1;
}

void HttpTestServer::DropConnections() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The descriptors listed are still open, because Serve removes and closes its own under this
  // same lock. A worker inside Pause notices the cut only when it next uses the socket.
  for (auto& client : clients_) shutdown(client->fd, SHUT_RDWR);
}

void HttpTestServer::AcceptLoop() {
  while (!stopping_) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    // After EINTR both revents are still 0, so the loop simply polls again.
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (stopping_ || (fds[1].revents & POLLIN)) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int yes = 1;
    // Without this, small pieces could be held back and merged, and a drip would not reach the
    // client piece by piece.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
    auto client = std::make_shared<Client>();
    client->fd = fd;
    client->number = ++connections_;
    // Held until the worker is in workers_, so a connection that ends at once cannot report itself
    // finished before it is listed.
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
      close(fd);
      return;
    }
    clients_.push_back(client);
    // Done at each accept, so a long test does not pile up ended threads.
    JoinFinishedWorkers();
    workers_.emplace_back([this, client] { Serve(client); });
  }
}

void HttpTestServer::Serve(std::shared_ptr<Client> client) {
  char buffer[16384];
  bool keep = true;
  while (keep && !stopping_) {
    // Input outlives one request, so a second request that came along with the first is found here
    // without another read.
    std::size_t end = client->input.find("\r\n\r\n");
    if (end == std::string::npos) {
      // The limit applies only while the blank line is still missing.
      if (client->input.size() > kMaxHead) break;
      pollfd fds[2] = {{client->fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
      if (fds[1].revents & POLLIN) break;
      ssize_t got = recv(client->fd, buffer, sizeof(buffer), 0);
      if (got <= 0) break;
      client->input.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    RecordedRequest request;
    request.connection = client->number;
    request.received = std::chrono::steady_clock::now();
    if (!ParseHead(client->input.substr(0, end), &request)) break;
    client->input.erase(0, end + 4);
    std::size_t body_length = static_cast<std::size_t>(std::atoll(request.Header("Content-Length").c_str()));
    // This recv has no wake descriptor beside it; the shutdown in Stop or DropConnections ends it.
    // If the client closes early, the shorter body is recorded as it is.
    while (client->input.size() < body_length && !stopping_) {
      ssize_t got = recv(client->fd, buffer, sizeof(buffer), 0);
      if (got <= 0) break;
      client->input.append(buffer, static_cast<std::size_t>(got));
    }
    request.body = client->input.substr(0, body_length);
    client->input.erase(0, std::min(body_length, client->input.size()));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Recorded before the answer is played, so a test can see the request while its answer still
      // stalls or drips.
      requests_.push_back(request);
    }
    // ServeOne comes first in the condition, so a request with "Connection: close" still gets its
    // answer.
    keep = ServeOne(*client, request) && Lower(request.Header("Connection")) != "close";
  }
  // Removal and close share one lock; otherwise Stop or DropConnections could shut down a
  // descriptor number already reused by another connection.
  std::lock_guard<std::mutex> lock(mutex_);
  clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
  close(client->fd);
  // A thread cannot join itself, so it leaves its id for the acceptor. It needs mutex_ no more
  // after this, so it can be joined with the lock held.
  finished_.push_back(std::this_thread::get_id());
}

void HttpTestServer::JoinFinishedWorkers() {
  // Called with mutex_ held. A finished worker has nothing left to do but return, and
  // joining it gives its stack back.
  for (std::thread::id id : finished_) {
    auto found = std::find_if(workers_.begin(), workers_.end(),
                              [id](const std::thread& worker) { return worker.get_id() == id; });
    if (found == workers_.end()) continue;
    found->join();
    workers_.erase(found);
  }
  finished_.clear();
}

void HttpTestServer::ClearRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
  // clear alone keeps the vector's capacity; this asks for it to be given back.
  requests_.shrink_to_fit();
}

// Fills in the challenge whenever the route wants credentials, even if those given are right; the
// caller uses it only on false.
bool HttpTestServer::CheckAuth(const Route& route, const RecordedRequest& request, std::string* challenge) {
  if (route.Challenge() == Route::Auth::kNone) return true;
  const std::string realm = Route::kRealm;
  std::string given = request.Header("Authorization");
  if (route.Challenge() == Route::Auth::kBasic) {
    *challenge = "Basic realm=\"" + realm + "\"";
    // The whole value is compared: user "u" and password "p" must arrive as "Basic dTpw".
    return given == "Basic " + Base64(route.User() + ":" + route.Password());
  }
  std::uint64_t nonce;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counted under the lock, so two workers cannot build a challenge from the same number.
    nonce = ++nonce_counter_;
  }
  *challenge = "Digest realm=\"" + realm + "\", qop=\"auth\", algorithm=MD5, nonce=\"" +
               Md5Hex("nonce" + std::to_string(nonce) + std::to_string(port_)) + "\", opaque=\"0123\"";
  if (given.compare(0, 7, "Digest ") != 0) return false;
  if (DigestParam(given, "username") != route.User() || DigestParam(given, "realm") != realm) return false;
  std::string ha1 = Md5Hex(route.User() + ":" + realm + ":" + route.Password());
  std::string ha2 = Md5Hex(request.method + ":" + DigestParam(given, "uri"));
  std::string expected;
  // A client that leaves qop out hashes three parts; with qop, the nc, cnonce and qop values go in
  // as well.
  if (DigestParam(given, "qop").empty()) {
    expected = Md5Hex(ha1 + ":" + DigestParam(given, "nonce") + ":" + ha2);
  } else {
    expected = Md5Hex(ha1 + ":" + DigestParam(given, "nonce") + ":" + DigestParam(given, "nc") + ":" +
                      DigestParam(given, "cnonce") + ":" + DigestParam(given, "qop") + ":" + ha2);
  }
  // The uri must equal the target as sent, query included.
  return DigestParam(given, "response") == expected && DigestParam(given, "uri") == request.target;
}

bool HttpTestServer::ServeOne(Client& client, const RecordedRequest& request) {
  const std::string path = PathOf(request.target);
  std::shared_ptr<const Route> route;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = routes_.find(path);
    if (found != routes_.end()) route = found->second;
  }
  if (route == nullptr) return Play(client, request, Answer::NotFound());
  std::string challenge;
  if (!CheckAuth(*route, request, &challenge)) {
    const std::string page = "<html><body>401 Unauthorized</body></html>";
    return Play(client, request,
                Answer()
                    .Head("HTTP/1.1 401 Unauthorized", {{"WWW-Authenticate", challenge},
                                                        {"Content-Type", "text/html"},
                                                        {"Content-Length", std::to_string(page.size())}})
                    .Bytes(page));
  }
  // "bytes=N-...": the part of the file asked for decides which of the path's routes answers.
  const std::string range = request.Header("Range");
  std::uint64_t range_start = 0;
  // strtoull stops at the dash, so "bytes=500-999" gives 500; without a Range header the start
  // stays 0.
  if (range.compare(0, 6, "bytes=") == 0) range_start = std::strtoull(range.c_str() + 6, nullptr, 10);
  std::size_t index = 0;  // of this answer among the route's on its path
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Far ranges count under a key of their own, so the two sequences advance independently. A
    // parsed target holds no space, so the key cannot clash with a requested path. Challenged
    // requests returned earlier and use up no answer.
    index = served_[route->IsFar(range_start) ? path + " beyond" : path]++;
  }
  return Play(client, request, route->For(range_start).AnswerTo(index));
}

bool HttpTestServer::SendAll(Client& client, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    if (stopping_) return false;
    pollfd fds[2] = {{client.fd, POLLOUT, 0}, {wake_fd_, POLLIN, 0}};
    // The timeout covers one wait, not the whole send: each time some bytes get through, it starts
    // anew.
    int ready = poll(fds, 2, client.send_timeout_ms);
    if (ready < 0 && errno != EINTR) return false;
    if (ready == 0 || (fds[1].revents & POLLIN)) return false;
    // MSG_NOSIGNAL turns a vanished client into an error instead of a SIGPIPE that would kill the
    // test process. MSG_DONTWAIT sends what fits, so a large buffer blocks only in the poll above,
    // where Stop can wake it.
    ssize_t sent = send(client.fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (sent <= 0) return false;
    bytes += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

bool HttpTestServer::Pause(int milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  // wait_for releases mutex_ while it sleeps and returns the predicate, so the negation gives true
  // when the time ran out and false when stopping.
  return !stop_cv_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                            [this] { return stopping_.load(); });
}

void HttpTestServer::WaitForPeerClose(Client& client) {
  char buffer[4096];
  while (!stopping_) {
    pollfd fds[2] = {{client.fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents & POLLIN) return;
    // What the client still sends is read and thrown away; only a close or an error ends the wait.
    if (recv(client.fd, buffer, sizeof(buffer), 0) <= 0) return;
  }
}

// The same seed gives the same bytes, and a longer result begins with the shorter one.
std::string PatternBytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    // The top byte is used because the low bits of such a generator repeat quickly; the lowest
    // byte has a period of at most 256.
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

std::string Base64(const std::string& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts keep bytes of 0x80 and above from being sign-extended over their neighbours.
    std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                      (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                      static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One byte left gives two characters and two pads: "M" becomes "TQ==".
  if (i + 1 == bytes.size()) {
    std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    // Two bytes left give three characters and one pad: "Ma" becomes "TWE=".
    std::uint32_t v =
        (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

}  // namespace test_support
