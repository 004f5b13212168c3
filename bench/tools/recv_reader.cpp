// The floor for a reader that hands out 8192-byte buffers: one plain HTTP/1.0 GET over
// a socket and recv into one buffer of that size until the server closes. No parsing
// beyond the end of the head, no copy beyond the kernel's.
//   recv_reader http://HOST:PORT/PATH [BUFFER_BYTES]
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool SplitUrl(const std::string& url, std::string* host, std::string* port, std::string* path) {
  const std::string scheme = "http://";
  if (url.compare(0, scheme.size(), scheme) != 0) return false;
  std::size_t authority_end = url.find('/', scheme.size());
  std::string authority = url.substr(scheme.size(), authority_end - scheme.size());
  *path = authority_end == std::string::npos ? "/" : url.substr(authority_end);
  std::size_t colon = authority.rfind(':');
  *host = authority.substr(0, colon);
  *port = colon == std::string::npos ? "80" : authority.substr(colon + 1);
  return !host->empty();
}

int Connect(const std::string& host, const std::string& port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (fd >= 0 && connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s http://HOST:PORT/PATH [BUFFER_BYTES]\n", argv[0]);
    return 1;
  }
  std::size_t buffer_size = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 8192;
  std::string host, port, path;
  if (buffer_size == 0 || !SplitUrl(argv[1], &host, &port, &path)) {
    std::fprintf(stderr, "recv_reader: bad arguments\n");
    return 1;
  }
  int fd = Connect(host, port);
  if (fd < 0) {
    std::fprintf(stderr, "recv_reader: cannot connect\n");
    return 2;
  }
  std::string request = "GET " + path + " HTTP/1.0\r\nHost: " + host + "\r\n\r\n";
  if (send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) return 2;

  std::vector<char> buffer(buffer_size);
  std::string head;  // bytes up to the end of the head
  unsigned long long body = 0;
  bool in_body = false;
  for (;;) {
    ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
    if (got <= 0) break;
    if (in_body) {
      body += static_cast<unsigned long long>(got);
      continue;
    }
    head.append(buffer.data(), static_cast<std::size_t>(got));
    std::size_t end = head.find("\r\n\r\n");
    if (end != std::string::npos) {
      in_body = true;
      body = head.size() - (end + 4);
    }
  }
  close(fd);
  std::printf("bytes %llu\n", body);
  return in_body ? 0 : 3;
}
