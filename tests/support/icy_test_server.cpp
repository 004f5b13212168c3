/*
 * Serves scripted internet-radio (ICY) answers on a loopback port, one request per connection. The
 * acceptor numbers connections from 0 and starts a worker for each, which reads the head, records
 * it, takes the answer of that number, sends it with the cuts and pauses it asks for, and closes.
 * Waits for input are short polls and pauses are short sleeps, so threads notice stopping_ without
 * a wake descriptor. mutex_ guards the answers, records, open descriptors and workers.
 */
#include "support/icy_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace test_support {

// Puts a metadata block after every metaint bytes of audio: one length byte, then the text padded
// with zeros. With 10 bytes of audio and metaint 4 the body is 4, block, 4, block, 2; with 8 bytes
// it ends in a block.
std::string IcyAnswer::Interleave(const std::string& audio, std::uint32_t metaint,
                                  const std::vector<std::string>& blocks) {
  if (metaint == 0) return audio;
  std::string body;
  std::size_t block = 0;
  for (std::size_t at = 0; at < audio.size(); at += metaint) {
    body += audio.substr(at, metaint);
    if (at + metaint > audio.size()) break;  // no block after a short last interval
    // Once the texts run out, a block is a single zero length byte.
    std::string text = block < blocks.size() ? blocks[block] : std::string();
    ++block;
    // The length byte counts units of 16, rounded up: 20 characters make 2 units, so 32 bytes
    // follow. It must fit one byte, which limits a text to 255 * 16 = 4080 bytes.
    const std::size_t units = (text.size() + 15) / 16;
    text.resize(units * 16, '\0');
    body.push_back(static_cast<char>(units));
    body += text;
  }
  return body;
}

IcyTestServer::IcyTestServer() {
  listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(listen_fd_, 16) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listen_fd_ >= 0) close(listen_fd_);
    // Marks the failure and keeps Stop from closing the descriptor a second time.
    listen_fd_ = -1;
    return;
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

IcyTestServer::~IcyTestServer() { Stop(); }

std::string IcyTestServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Connection numbers are not reset, so new answers are still looked up by the count since the
// server started.
void IcyTestServer::SetAnswers(std::vector<IcyAnswer> answers, IcyAnswer rest) {
  std::lock_guard<std::mutex> hold(mutex_);
  answers_ = std::move(answers);
  rest_ = std::move(rest);
}

std::vector<IcyRequest> IcyTestServer::Requests() {
  std::lock_guard<std::mutex> hold(mutex_);
  return requests_;
}

void IcyTestServer::Stop() {
  if (stopping_.exchange(true)) return;
  // The acceptor sees stopping_ after at most one poll timeout; once it is joined, no worker or
  // descriptor can be added.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Ends sends and reads that are blocked; each worker still closes its own descriptor.
    for (int fd : open_fds_) shutdown(fd, SHUT_RDWR);
    // Joined outside the lock, which the workers need in order to finish.
    workers.swap(workers_);
  }
  for (std::thread& worker : workers) worker.join();
  if (listen_fd_ >= 0) close(listen_fd_);
  listen_fd_ = -1;
}

void IcyTestServer::AcceptLoop() {
  std::size_t index = 0;
  while (!stopping_) {
    pollfd wait{listen_fd_, POLLIN, 0};
    if (poll(&wait, 1, 20) <= 0) continue;
    int fd = accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    // Held until both lists are filled, so the worker cannot remove its descriptor before it is
    // listed.
    std::lock_guard<std::mutex> hold(mutex_);
    open_fds_.push_back(fd);
    workers_.emplace_back([this, fd, index] { Serve(fd, index); });
    ++index;
  }
}

bool IcyTestServer::Pause(int milliseconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // Sleeps in slices of 2 ms so that Stop does not have to wait for a long pause.
  while (!stopping_ && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return !stopping_;
}

bool IcyTestServer::Send(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // May block on a client that does not read; the shutdown in Stop ends it.
    ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

void IcyTestServer::Serve(int fd, std::size_t index) {
  // The request's head.
  std::string head;
  char buffer[4096];
  // Ends at the blank line, at the size limit, on a close or on Stop; whatever has arrived by then
  // is recorded, even a partial head.
  while (!stopping_ && head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    pollfd wait{fd, POLLIN, 0};
    if (poll(&wait, 1, 20) <= 0) continue;
    ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  IcyRequest request;
  request.head = head;
  request.received = std::chrono::steady_clock::now();
  // Lowercasing keeps the length, so an offset found in this copy also fits head, from which the
  // agent is taken in its own case.
  std::string lower = head;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // The leading line break ties the match to the start of a field; exactly one space before the 1
  // is expected.
  request.asked_metadata = lower.find("\r\nicy-metadata: 1\r\n") != std::string::npos;
  const std::size_t agent = lower.find("\r\nuser-agent:");
  if (agent != std::string::npos) {
    // 13 is the length of "\r\nuser-agent:".
    const std::size_t start = head.find_first_not_of(' ', agent + 13);
    request.user_agent = head.substr(start, head.find("\r\n", start) - start);
  }
  IcyAnswer answer;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    requests_.push_back(request);
    // Copied under the lock, so the sending below runs without it; numbers past the list get
    // rest_.
    answer = index < answers_.size() ? answers_[index] : rest_;
  }
  if (answer.status != 200) {
    std::string reply =
        "HTTP/1.0 " + std::to_string(answer.status) +
        (answer.status == 404 ? " Not Found" : " Service Unavailable") +
        "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(answer.reason_text.size()) +
        "\r\n\r\n" + answer.reason_text;
    Send(fd, reply.data(), reply.size());
  } else {
    const bool metadata = answer.metaint > 0 && (request.asked_metadata || answer.always_metadata);
    // No Content-Length is sent, so the client learns the end of the stream from the close.
    std::string reply =
        "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-name:Fault Station\r\nicy-br:128\r\n";
    if (metadata) reply += "icy-metaint:" + std::to_string(answer.metaint) + "\r\n";
    reply += "\r\n";
    std::string body =
        metadata ? IcyAnswer::Interleave(answer.audio, answer.metaint, answer.blocks) : answer.audio;
    // Counts bytes of the finished body, metadata included, so a cut can fall inside a block.
    if (answer.cut_after < body.size()) body.resize(answer.cut_after);
    bool ok = Send(fd, reply.data(), reply.size());
    std::size_t at = 0;
    for (std::size_t write = 0; ok && at < body.size(); ++write) {
      // The sizes repeat in turn: a body of 10 with writes {4, 1} goes out as 4, 1, 4, 1.
      std::size_t size = answer.writes.empty() ? body.size() : answer.writes[write % answer.writes.size()];
      size = std::min(size, body.size() - at);
      ok = Send(fd, body.data() + at, size);
      at += size;
      if (answer.write_pause_ms > 0) ok = ok && Pause(answer.write_pause_ms);
    }
    if (answer.ending == IcyAnswer::Ending::kStall) {
      // Keeps the connection open and silent, discarding input, until the client closes or the
      // server stops.
      while (!stopping_) {
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, 20) > 0 && recv(fd, buffer, sizeof buffer, 0) <= 0) break;
      }
    } else if (answer.ending == IcyAnswer::Ending::kReset) {
      // Lingering for zero seconds makes the close below send a reset instead of an orderly end.
      linger reset{1, 0};
      setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
  }
  // Removal and close share the lock, so Stop cannot shut down a descriptor number that has been
  // reused.
  std::lock_guard<std::mutex> hold(mutex_);
  open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
  close(fd);
}

}  // namespace test_support
