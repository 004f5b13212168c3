// DemoServer on Winsock, for the Windows build (mingw has no embeddable HTTP server
// library): one thread that takes one connection at a time on a free loopback port,
// reads the request head, answers GET of the one path with the body (200, its length
// and type), any other path with 404 and any other method with 405, and closes the
// connection. Every wait is bounded: a client has kClientMilliseconds to send its head
// and take the answer, and Stop ends any wait at once through the stop event.
#include <winsock2.h>

#include <atomic>
#include <cstring>
#include <string>

#include "demo_server.h"
#include "text.h"

namespace {

constexpr DWORD kClientMilliseconds = 10000;  // a client's whole time, head and answer
constexpr size_t kMaxHeadBytes = 16384;       // a longer request head is refused

std::string SocketError(const std::string& what) {
  return what + ": " + ErrorText(HRESULT_FROM_WIN32(static_cast<DWORD>(WSAGetLastError())));
}

}  // namespace

struct DemoServer::State {
  bool winsock_started = false;               // WSAStartup succeeded, WSACleanup is due
  SOCKET listener = INVALID_SOCKET;           // the listening socket on 127.0.0.1
  WSAEVENT stop = WSA_INVALID_EVENT;          // set by Stop: every wait of the thread ends
  WSAEVENT accept_ready = WSA_INVALID_EVENT;  // a connection is waiting to be accepted
  HANDLE thread = nullptr;                    // the serving thread, while it runs
  unsigned port = 0;                          // the port listened on
  std::string path;                           // the one path served
  const unsigned char* body = nullptr;        // the bytes served, not owned
  size_t size = 0;                            // their number
  std::string content_type;                   // their type
  std::atomic<int> requests{0};               // requests answered

  ~State() {
    if (thread != nullptr) {
      WSASetEvent(stop);
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
    }
    if (listener != INVALID_SOCKET) closesocket(listener);
    if (accept_ready != WSA_INVALID_EVENT) WSACloseEvent(accept_ready);
    if (stop != WSA_INVALID_EVENT) WSACloseEvent(stop);
    if (winsock_started) WSACleanup();
  }

  // Waits for the socket's event or the stop event until the deadline (a tick count);
  // false on stop or time-out. Clears the socket's recorded network events.
  bool WaitFor(SOCKET socket, WSAEVENT event, ULONGLONG deadline) {
    ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    WSAEVENT events[] = {stop, event};
    DWORD which = WSAWaitForMultipleEvents(2, events, FALSE, static_cast<DWORD>(deadline - now), FALSE);
    if (which != WSA_WAIT_EVENT_0 + 1) return false;
    WSANETWORKEVENTS happened;
    WSAEnumNetworkEvents(socket, event, &happened);
    return true;
  }

  // Reads the request head (up to the empty line); false when the client sends none in
  // time, sends too much or goes away.
  bool ReadHead(SOCKET client, WSAEVENT event, ULONGLONG deadline, std::string* head) {
    char buffer[4096];
    for (;;) {
      if (head->find("\r\n\r\n") != std::string::npos) return true;
      if (head->size() > kMaxHeadBytes) return false;
      int n = recv(client, buffer, sizeof buffer, 0);
      if (n > 0) {
        head->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK || !WaitFor(client, event, deadline)) {
        return false;
      }
    }
  }

  // Sends all the bytes; false when the client takes them too slowly or goes away.
  bool SendAll(SOCKET client, WSAEVENT event, ULONGLONG deadline, const char* data, size_t length) {
    while (length > 0) {
      int chunk = static_cast<int>(length < 65536 ? length : 65536);
      int n = send(client, data, chunk, 0);
      if (n > 0) {
        data += n;
        length -= static_cast<size_t>(n);
      } else if (WSAGetLastError() != WSAEWOULDBLOCK || !WaitFor(client, event, deadline)) {
        return false;
      }
    }
    return true;
  }

  void Answer(SOCKET client) {
    WSAEVENT event = WSACreateEvent();
    if (event == WSA_INVALID_EVENT) return;
    // Non-blocking from here on: each wait is on the event, bounded by the deadline.
    if (WSAEventSelect(client, event, FD_READ | FD_WRITE | FD_CLOSE) == 0) {
      const ULONGLONG deadline = GetTickCount64() + kClientMilliseconds;
      std::string head;
      if (ReadHead(client, event, deadline, &head)) {
        const size_t line_end = head.find("\r\n");
        const std::string line = head.substr(0, line_end);
        const size_t first_space = line.find(' ');
        const size_t second_space = line.find(' ', first_space + 1);
        const std::string method = line.substr(0, first_space);
        std::string target = first_space == std::string::npos
                                 ? std::string()
                                 : line.substr(first_space + 1, second_space - first_space - 1);
        target = target.substr(0, target.find('?'));
        std::string status = "200 OK";
        if (method != "GET") {
          status = "405 Method Not Allowed";
        } else if (target != path) {
          status = "404 Not Found";
        }
        const bool found = status[0] == '2';
        std::string answer = "HTTP/1.1 " + status +
                             "\r\nContent-Type: " + (found ? content_type : std::string("text/plain")) +
                             "\r\nContent-Length: " + std::to_string(found ? size : status.size()) +
                             "\r\nConnection: close\r\n\r\n";
        if (!found) answer += status;
        if (SendAll(client, event, deadline, answer.data(), answer.size()) &&
            (!found || SendAll(client, event, deadline, reinterpret_cast<const char*>(body), size))) {
          ++requests;
        }
      }
    }
    shutdown(client, SD_SEND);
    closesocket(client);
    WSACloseEvent(event);
  }

  static DWORD WINAPI Serve(void* argument) {
    State* state = static_cast<State*>(argument);
    for (;;) {
      WSAEVENT events[] = {state->stop, state->accept_ready};
      DWORD which = WSAWaitForMultipleEvents(2, events, FALSE, WSA_INFINITE, FALSE);
      if (which != WSA_WAIT_EVENT_0 + 1) return 0;  // stopped (or the wait failed)
      WSANETWORKEVENTS happened;
      WSAEnumNetworkEvents(state->listener, state->accept_ready, &happened);
      for (;;) {
        SOCKET client = accept(state->listener, nullptr, nullptr);
        if (client == INVALID_SOCKET) break;  // none left (WSAEWOULDBLOCK) or a failed one
        state->Answer(client);
      }
    }
  }
};

DemoServer::DemoServer() : state_(nullptr) {}

DemoServer::~DemoServer() { Stop(); }

bool DemoServer::Available(std::string*) { return true; }

bool DemoServer::Start(const std::string& path, const unsigned char* body, std::size_t size,
                       const std::string& content_type, std::string* error) {
  Stop();
  State* state = new State;
  state->path = path;
  state->body = body;
  state->size = size;
  state->content_type = content_type;
  WSADATA data;
  int started = WSAStartup(MAKEWORD(2, 2), &data);
  if (started != 0) {
    *error = "cannot start Winsock: " + ErrorText(HRESULT_FROM_WIN32(static_cast<DWORD>(started)));
    delete state;
    return false;
  }
  state->winsock_started = true;
  state->listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;  // a free port
  int length = sizeof address;
  if (state->listener == INVALID_SOCKET ||
      bind(state->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(state->listener, SOMAXCONN) != 0 ||
      getsockname(state->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    *error = SocketError("cannot listen on 127.0.0.1");
    delete state;
    return false;
  }
  state->port = ntohs(address.sin_port);
  state->stop = WSACreateEvent();
  state->accept_ready = WSACreateEvent();
  if (state->stop == WSA_INVALID_EVENT || state->accept_ready == WSA_INVALID_EVENT ||
      WSAEventSelect(state->listener, state->accept_ready, FD_ACCEPT) != 0) {
    *error = SocketError("cannot wait for connections");
    delete state;
    return false;
  }
  state->thread = CreateThread(nullptr, 0, State::Serve, state, 0, nullptr);
  if (state->thread == nullptr) {
    *error = "cannot start the demo server's thread: " + ErrorText(HRESULT_FROM_WIN32(GetLastError()));
    delete state;
    return false;
  }
  state_ = state;
  path_ = path;
  return true;
}

std::string DemoServer::Url() const {
  if (state_ == nullptr) return {};
  return "http://127.0.0.1:" + std::to_string(state_->port) + path_;
}

int DemoServer::RequestCount() const { return state_ == nullptr ? 0 : state_->requests.load(); }

void DemoServer::Stop() {
  delete state_;
  state_ = nullptr;
}
