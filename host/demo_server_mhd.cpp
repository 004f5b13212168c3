// DemoServer on libmicrohttpd: one internal polling thread, loopback only.
#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <atomic>
#include <cstring>

#include "demo_server.h"

// The daemon hands this object's address to Answer on each request, so it must stay in place until
// the daemon has stopped. The counter is atomic because the daemon's thread raises it while
// another thread may read it.
struct DemoServer::State {
  MHD_Daemon* daemon = nullptr;  // the running server
  std::string path;              // the one path served
  const unsigned char* body;     // its bytes, not owned
  std::size_t size = 0;          // their number
  std::string content_type;      // sent as Content-Type
  unsigned port = 0;             // where it listens
  std::atomic<int> requests{0};  // requests answered
};

namespace {

MHD_Result Answer(void* raw, MHD_Connection* connection, const char* url, const char* method, const char*,
                  const char*, size_t*, void**) {
  auto* state = static_cast<DemoServer::State*>(raw);
  ++state->requests;
  // The library passes the path without its query, so a request for "/a?x=1" matches a served path
  // "/a". The count above was raised first, so requests answered 404 are counted too.
  const bool found = std::strcmp(method, "GET") == 0 && state->path == url;
  MHD_Response* response;
  unsigned status;
  if (found) {
    // Persistent mode makes the library neither copy nor free the bytes, hence the caller's duty
    // to keep them alive.
    response = MHD_create_response_from_buffer(state->size, const_cast<unsigned char*>(state->body),
                                               MHD_RESPMEM_PERSISTENT);
    if (response != nullptr) MHD_add_response_header(response, "Content-Type", state->content_type.c_str());
    status = MHD_HTTP_OK;
  } else {
    static const char kNotFound[] = "not found\n";
    // The size leaves out the terminating null: 11 - 1 = 10 bytes are sent.
    response = MHD_create_response_from_buffer(sizeof kNotFound - 1, const_cast<char*>(kNotFound),
                                               MHD_RESPMEM_PERSISTENT);
    status = MHD_HTTP_NOT_FOUND;
  }
  if (response == nullptr) return MHD_NO;
  MHD_Result result = MHD_queue_response(connection, status, response);
  // Queueing took its own reference, so this drops only the creator's; the response lives until it
  // is sent.
  MHD_destroy_response(response);
  return result;
}

}  // namespace

DemoServer::DemoServer() : state_(nullptr) {}

bool DemoServer::Available() { return true; }

DemoServer::~DemoServer() { Stop(); }

bool DemoServer::Start(const std::string& path, const unsigned char* body, std::size_t size,
                       const std::string& content_type, std::string* error) {
  // A second Start replaces the running server, and if it then fails, none is left running.
  Stop();
  auto* state = new State;
  state->path = path;
  state->body = body;
  state->size = size;
  state->content_type = content_type;

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;  // a free port, chosen by the system
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The state is filled before this call because the new thread may enter Answer at once, without
  // a lock. The address option overrides the port argument 0.
  state->daemon = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD, 0, nullptr, nullptr, &Answer, state,
                                   MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&address),
                                   MHD_OPTION_CONNECTION_TIMEOUT, 30u, MHD_OPTION_END);
  if (state->daemon == nullptr) {
    delete state;
    *error = "cannot start the demo server on a loopback port";
    return false;
  }
  // The system picked the port while binding, so it has to be asked for afterwards.
  const MHD_DaemonInfo* info = MHD_get_daemon_info(state->daemon, MHD_DAEMON_INFO_BIND_PORT);
  state->port = info != nullptr ? info->port : 0;
  if (state->port == 0) {
    MHD_stop_daemon(state->daemon);
    delete state;
    *error = "the demo server has no port";
    return false;
  }
  state_ = state;
  return true;
}

std::string DemoServer::Url() const {
  if (state_ == nullptr) return {};
  return "http://127.0.0.1:" + std::to_string(state_->port) + state_->path;
}

int DemoServer::RequestCount() const { return state_ == nullptr ? 0 : state_->requests.load(); }

void DemoServer::Stop() {
  if (state_ == nullptr) return;
  // Stopping waits for the daemon's thread, so no Answer can still be using the state when it is
  // deleted. The null pointer then makes a repeated Stop harmless.
  MHD_stop_daemon(state_->daemon);
  delete state_;
  state_ = nullptr;
}
