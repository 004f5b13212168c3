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
#include <cstring>
#include <sstream>

namespace test_support {

struct HttpTestServer::Client {
  int fd = -1;               // the connection's socket
  int number = 0;            // 1 for the first connection accepted
  std::string input;         // bytes received but not yet parsed
  int send_timeout_ms = -1;  // how long a send may wait for the client (-1: for ever)
};

namespace {

constexpr std::size_t kMaxHead = 64 * 1024;  // a request head larger than this is refused

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string Trim(const std::string& text) {
  std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::string();
  std::size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

std::string PathOf(const std::string& target) { return target.substr(0, target.find('?')); }

// Parses a request head (request line + header fields, without the final blank line).
bool ParseHead(const std::string& head, RecordedRequest* request) {
  std::istringstream lines(head);
  std::string line;
  if (!std::getline(lines, line)) return false;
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
    std::size_t end = header.find(',', begin);
    return Trim(header.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
  }
  return std::string();
}

// "bytes=N-" or "bytes=N-M" (one range); false for anything else.
bool ParseRange(const std::string& value, std::size_t* first, std::size_t* last) {
  if (value.compare(0, 6, "bytes=") != 0) return false;
  std::size_t dash = value.find('-', 6);
  if (dash == std::string::npos || dash == 6 || value.find(',') != std::string::npos) return false;
  std::string from = value.substr(6, dash - 6);
  std::string to = value.substr(dash + 1);
  if (from.find_first_not_of("0123456789") != std::string::npos) return false;
  if (to.find_first_not_of("0123456789") != std::string::npos) return false;
  *first = static_cast<std::size_t>(std::stoull(from));
  *last = to.empty() ? SIZE_MAX : static_cast<std::size_t>(std::stoull(to));
  return *first <= *last;
}

// If-Range: an entity tag matches by strong comparison, a date only the Last-Modified
// sent, character for character.
bool IfRangeMatches(const Route& route, const std::string& value) {
  if (value.empty()) return false;
  if (value[0] == '"' || value.compare(0, 2, "W/") == 0) {
    return value[0] == '"' && !route.etag.empty() && route.etag[0] == '"' && value == route.etag;
  }
  return !route.last_modified.empty() && value == route.last_modified;
}

}  // namespace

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

Route Route::File(std::string bytes, std::string content_type) {
  Route route;
  route.body = std::move(bytes);
  route.headers.emplace_back("Content-Type", std::move(content_type));
  return route;
}

Route Route::Empty() { return Route(); }

Route Route::Chunked(std::string bytes, std::vector<std::size_t> chunk_sizes) {
  Route route = File(std::move(bytes));
  route.framing = Framing::kChunked;
  route.chunk_sizes = std::move(chunk_sizes);
  return route;
}

Route Route::Redirect(int status, std::string location) {
  Route route;
  route.status = status;
  route.reason = status == 301 ? "Moved Permanently" : "Found";
  route.headers.emplace_back("Location", std::move(location));
  route.body = "<html><body>moved</body></html>";
  route.headers.emplace_back("Content-Type", "text/html");
  return route;
}

Route Route::NotFound() {
  Route route;
  route.status = 404;
  route.reason = "Not Found";
  route.headers.emplace_back("Content-Type", "text/html");
  route.body = "<html><head><title>404 Not Found</title></head><body>Not Found</body></html>";
  return route;
}

Route Route::Basic(std::string user, std::string password, std::string bytes) {
  Route route = File(std::move(bytes));
  route.auth = Auth::kBasic;
  route.user = std::move(user);
  route.password = std::move(password);
  return route;
}

Route Route::Digest(std::string user, std::string password, std::string bytes) {
  Route route = Basic(std::move(user), std::move(password), std::move(bytes));
  route.auth = Auth::kDigest;
  return route;
}

Route Route::Stall(std::string first_bytes, std::size_t declared_length) {
  Route route = File(std::move(first_bytes));
  route.stall_after = route.body.size();
  route.body.resize(std::max(declared_length, route.body.size()), 'x');
  return route;
}

Route Route::Drip(std::string bytes, int interval_ms) {
  Route route = File(std::move(bytes));
  route.drip_interval_ms = interval_ms;
  return route;
}

Route Route::DropMidBody(std::string bytes, std::size_t after) {
  Route route = File(std::move(bytes));
  route.drop_after = after;
  return route;
}

Route Route::Icy(std::string bytes) {
  Route route;
  route.status_line = "ICY 200 OK";
  route.headers.emplace_back("Content-Type", "audio/mpeg");
  route.headers.emplace_back("icy-name", "Test Radio");
  route.body = std::move(bytes);
  route.framing = Framing::kCloseDelimited;
  return route;
}

Route Route::Raw(std::string bytes, Ending ending) {
  Route route;
  route.send_raw = true;
  route.raw = std::move(bytes);
  route.ending = ending;
  return route;
}

Route Route::Endless(std::string start, std::string repeated, int drip_interval_ms) {
  Route route = Raw(std::move(start));
  route.endless = std::move(repeated);
  route.drip_interval_ms = drip_interval_ms;
  return route;
}

Route Route::Resumable(std::string bytes, std::string etag) {
  Route route = File(std::move(bytes));
  route.serve_ranges = true;
  route.accept_ranges = "bytes";
  route.etag = std::move(etag);
  return route;
}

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
  address.sin_port = 0;
  socklen_t length = sizeof(address);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 64) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    return;
  }
  port_ = ntohs(address.sin_port);
  listen_fd_ = fd;
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

HttpTestServer::~HttpTestServer() {
  Stop();
  if (wake_fd_ >= 0) close(wake_fd_);
}

std::string HttpTestServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpTestServer::Handle(const std::string& path, Route route) {
  std::lock_guard<std::mutex> lock(mutex_);
  routes_[path] = std::move(route);
  served_.erase(path);  // a new route's breaks count from its own first answer
}

std::vector<RecordedRequest> HttpTestServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<RecordedRequest> HttpTestServer::RequestsFor(const std::string& path) const {
  std::vector<RecordedRequest> found;
  for (auto& request : Requests()) {
    if (PathOf(request.target) == path) found.push_back(request);
  }
  return found;
}

void HttpTestServer::Stop() {
  if (stopping_.exchange(true)) return;
  if (listen_fd_ < 0) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);  // no sender between its check and its wait
  }
  std::uint64_t one = 1;
  if (write(wake_fd_, &one, sizeof(one)) < 0) {
    // The eventfd cannot overflow with one write; nothing else to do.
  }
  stop_cv_.notify_all();
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& client : clients_) shutdown(client->fd, SHUT_RDWR);
    workers.swap(workers_);
  }
  for (auto& worker : workers) worker.join();
  close(listen_fd_);
  listen_fd_ = -1;
}

void HttpTestServer::DropConnections() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& client : clients_) shutdown(client->fd, SHUT_RDWR);
}

void HttpTestServer::AcceptLoop() {
  while (!stopping_) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (stopping_ || (fds[1].revents & POLLIN)) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
    auto client = std::make_shared<Client>();
    client->fd = fd;
    client->number = ++connections_;
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
      close(fd);
      return;
    }
    clients_.push_back(client);
    JoinFinishedWorkers();
    workers_.emplace_back([this, client] { Serve(client); });
  }
}

void HttpTestServer::Serve(std::shared_ptr<Client> client) {
  char buffer[16384];
  bool keep = true;
  while (keep && !stopping_) {
    std::size_t end = client->input.find("\r\n\r\n");
    if (end == std::string::npos) {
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
    while (client->input.size() < body_length && !stopping_) {
      ssize_t got = recv(client->fd, buffer, sizeof(buffer), 0);
      if (got <= 0) break;
      client->input.append(buffer, static_cast<std::size_t>(got));
    }
    request.body = client->input.substr(0, body_length);
    client->input.erase(0, std::min(body_length, client->input.size()));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
    }
    keep = ServeOne(*client, request) && Lower(request.Header("Connection")) != "close";
  }
  std::lock_guard<std::mutex> lock(mutex_);
  clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
  close(client->fd);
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
  requests_.shrink_to_fit();
}

bool HttpTestServer::CheckAuth(const Route& route, const RecordedRequest& request, std::string* challenge) {
  std::string given = request.Header("Authorization");
  if (route.auth == Route::Auth::kBasic) {
    *challenge = "Basic realm=\"" + route.realm + "\"";
    return given == "Basic " + Base64(route.user + ":" + route.password);
  }
  std::uint64_t nonce;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    nonce = ++nonce_counter_;
  }
  *challenge = "Digest realm=\"" + route.realm + "\", qop=\"auth\", algorithm=MD5, nonce=\"" +
               Md5Hex("nonce" + std::to_string(nonce) + std::to_string(port_)) + "\", opaque=\"0123\"";
  if (given.compare(0, 7, "Digest ") != 0) return false;
  if (DigestParam(given, "username") != route.user || DigestParam(given, "realm") != route.realm)
    return false;
  std::string ha1 = Md5Hex(route.user + ":" + route.realm + ":" + route.password);
  std::string ha2 = Md5Hex(request.method + ":" + DigestParam(given, "uri"));
  std::string expected;
  if (DigestParam(given, "qop").empty()) {
    expected = Md5Hex(ha1 + ":" + DigestParam(given, "nonce") + ":" + ha2);
  } else {
    expected = Md5Hex(ha1 + ":" + DigestParam(given, "nonce") + ":" + DigestParam(given, "nc") + ":" +
                      DigestParam(given, "cnonce") + ":" + DigestParam(given, "qop") + ":" + ha2);
  }
  return DigestParam(given, "response") == expected && DigestParam(given, "uri") == request.target;
}

bool HttpTestServer::ServeOne(Client& client, const RecordedRequest& request) {
  Route route;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = routes_.find(PathOf(request.target));
    route = found == routes_.end() ? Route::NotFound() : found->second;
  }
  std::string challenge;
  std::size_t index = 0;  // of this answer among the route's answers on its path
  if (route.auth == Route::Auth::kNone || CheckAuth(route, request, &challenge)) {
    std::lock_guard<std::mutex> lock(mutex_);
    index = served_[PathOf(request.target)]++;
  } else {
    Route denied;
    denied.status = 401;
    denied.reason = "Unauthorized";
    denied.headers.emplace_back("WWW-Authenticate", challenge);
    denied.headers.emplace_back("Content-Type", "text/html");
    denied.body = "<html><body>401 Unauthorized</body></html>";
    route = denied;
  }
  client.send_timeout_ms = route.send_timeout_ms > 0 ? route.send_timeout_ms : -1;
  if (route.send_raw) return End(client, route.ending, SendRaw(client, route));
  if (index < route.stand_ins.size() && route.stand_ins[index] != 0) {
    std::string head =
        "HTTP/1.1 " + std::to_string(route.stand_ins[index]) + " Stand-in\r\nContent-Length: 0\r\n\r\n";
    return SendAll(client, head.data(), head.size());
  }

  // The part of the body this answer carries, and what its head says of it.
  std::size_t from = 0;
  std::size_t to = route.body.size();
  std::string etag = route.etag;
  std::string last_modified = route.last_modified;
  std::string content_range;
  std::size_t first = 0;
  std::size_t last = 0;
  if (route.serve_ranges && route.status == 200 && route.framing == Route::Framing::kContentLength &&
      ParseRange(request.Header("Range"), &first, &last) &&
      (!request.HasHeader("If-Range") || IfRangeMatches(route, request.Header("If-Range"))) &&
      route.range_reply != Route::RangeReply::kWhole) {
    const std::size_t size = route.body.size();
    if (first >= size) {
      route.status = 416;
      route.reason = "Range Not Satisfiable";
      content_range = "bytes */" + std::to_string(size);
      from = to = 0;
    } else {
      route.status = 206;
      route.reason = "Partial Content";
      to = std::min(last, size - 1) + 1;
      from = first;
      std::size_t total = size;
      switch (route.range_reply) {
        case Route::RangeReply::kOtherValidator:
          etag = etag.empty() ? etag : "\"other\"";
          last_modified = last_modified.empty() ? last_modified : "Thu, 01 Jan 2026 00:00:00 GMT";
          break;
        case Route::RangeReply::kNoValidator:
          etag.clear();
          last_modified.clear();
          break;
        case Route::RangeReply::kOtherStart:
          from = first >= 1000 ? first - 1000 : std::min(first + 1000, to - 1);
          break;
        case Route::RangeReply::kOtherTotal:
          total = size + 1000;
          break;
        default:
          break;
      }
      content_range =
          "bytes " + std::to_string(from) + "-" + std::to_string(to - 1) + "/" + std::to_string(total);
    }
  }
  if (route.status == 416) route.framing = Route::Framing::kContentLength;

  std::string head = route.status_line.empty()
                         ? "HTTP/1.1 " + std::to_string(route.status) + " " + route.reason
                         : route.status_line;
  head += "\r\n";
  for (const auto& field : route.headers) head += field.first + ": " + field.second + "\r\n";
  if (!route.accept_ranges.empty()) head += "Accept-Ranges: " + route.accept_ranges + "\r\n";
  if (!etag.empty()) head += "ETag: " + etag + "\r\n";
  if (!last_modified.empty()) head += "Last-Modified: " + last_modified + "\r\n";
  if (!content_range.empty()) head += "Content-Range: " + content_range + "\r\n";
  if (route.framing == Route::Framing::kContentLength) {
    head += "Content-Length: " + std::to_string(to - from) + "\r\n";
  } else if (route.framing == Route::Framing::kChunked) {
    head += "Transfer-Encoding: chunked\r\n";
  } else {
    head += "Connection: close\r\n";
  }
  head += "\r\n";
  if (route.stall_before_head) {
    WaitForPeerClose(client);
    return false;
  }
  std::size_t split = std::min(route.head_split, head.size());
  if (!SendAll(client, head.data(), split)) return false;
  if (split < head.size() && (!Pause(50) || !SendAll(client, head.data() + split, head.size() - split))) {
    return false;
  }
  if (request.method == "HEAD") return End(client, route.ending, true);
  std::size_t cut = index < route.breaks.size() ? route.breaks[index] : SIZE_MAX;
  bool whole = SendBody(client, route, from, to, cut);
  if (cut < to - from && cut < std::min(route.stall_after, route.drop_after)) {
    return End(client,
               route.break_ending == Route::Ending::kKeep ? Route::Ending::kClose : route.break_ending,
               false);
  }
  return End(client, route.ending, whole && route.framing != Route::Framing::kCloseDelimited);
}

bool HttpTestServer::SendRaw(Client& client, const Route& route) {
  auto send = [&](const std::string& bytes) {
    if (route.drip_interval_ms <= 0) return SendAll(client, bytes.data(), bytes.size());
    for (char byte : bytes) {
      if (!SendAll(client, &byte, 1) || !Pause(route.drip_interval_ms)) return false;
    }
    return true;
  };
  if (!send(route.raw)) return false;
  while (!route.endless.empty()) {
    if (!send(route.endless)) return false;
  }
  return true;
}

bool HttpTestServer::End(Client& client, Route::Ending ending, bool keep) {
  switch (ending) {
    case Route::Ending::kKeep:
      return keep;
    case Route::Ending::kClose:
      return false;
    case Route::Ending::kReset: {
      linger abort{1, 0};
      setsockopt(client.fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
      return false;
    }
    case Route::Ending::kStall:
      WaitForPeerClose(client);
      return false;
  }
  return keep;
}

bool HttpTestServer::SendBody(Client& client, const Route& route, std::size_t from, std::size_t to,
                              std::size_t cut) {
  const char* body = route.body.data() + from;
  const std::size_t length = to - from;
  std::size_t limit = std::min({length, route.stall_after, route.drop_after, cut});
  if (route.framing == Route::Framing::kChunked) {
    const bool bad_size = route.chunk_fault == Route::ChunkFault::kBadSize;
    std::size_t at = 0;
    std::size_t index = 0;
    while (at < limit && !(bad_size && at >= route.chunk_fault_after)) {
      std::size_t size =
          route.chunk_sizes.empty() ? limit : route.chunk_sizes[index++ % route.chunk_sizes.size()];
      size = std::max<std::size_t>(1, std::min(size, limit - at));
      char size_line[32];
      std::snprintf(size_line, sizeof(size_line), "%zx\r\n", size);
      std::string chunk = size_line + std::string(body + at, size) + "\r\n";
      if (!SendAll(client, chunk.data(), chunk.size())) return false;
      if (route.drip_interval_ms > 0 && !Pause(route.drip_interval_ms)) return false;
      at += size;
    }
    if (bad_size) {
      const std::string garbage = "zz\r\nnot a chunk\r\n";
      SendAll(client, garbage.data(), garbage.size());
      return false;
    }
    if (limit == length) {
      // The body is whole; a missing last chunk is the fault asked for.
      if (route.chunk_fault == Route::ChunkFault::kNoLastChunk) return false;
      if (!SendAll(client, "0\r\n\r\n", 5)) return false;
    }
  } else if (route.drip_interval_ms > 0) {
    const std::size_t step = std::max<std::size_t>(1, route.drip_bytes);
    for (std::size_t at = 0; at < limit; at += step) {
      if (!SendAll(client, body + at, std::min(step, limit - at)) || !Pause(route.drip_interval_ms))
        return false;
    }
  } else if (route.pause_after < limit) {
    if (!SendAll(client, body, route.pause_after) || !Pause(route.pause_ms) ||
        !SendAll(client, body + route.pause_after, limit - route.pause_after)) {
      return false;
    }
  } else if (!SendAll(client, body, limit)) {
    return false;
  }
  if (limit == route.stall_after && limit < length) {
    WaitForPeerClose(client);
    return false;
  }
  return limit == length;
}

bool HttpTestServer::SendAll(Client& client, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    if (stopping_) return false;
    pollfd fds[2] = {{client.fd, POLLOUT, 0}, {wake_fd_, POLLIN, 0}};
    int ready = poll(fds, 2, client.send_timeout_ms);
    if (ready < 0 && errno != EINTR) return false;
    if (ready == 0 || (fds[1].revents & POLLIN)) return false;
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
  return !stop_cv_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                            [this] { return stopping_.load(); });
}

void HttpTestServer::WaitForPeerClose(Client& client) {
  char buffer[4096];
  while (!stopping_) {
    pollfd fds[2] = {{client.fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents & POLLIN) return;
    if (recv(client.fd, buffer, sizeof(buffer), 0) <= 0) return;
  }
}

std::string PatternBytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

std::string Base64(const std::string& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                      (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                      static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i + 1 == bytes.size()) {
    std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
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
