// The demo module's server on libmicrohttpd: one internal polling thread, loopback only.
#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "demo_module.h"
#include "module_parts.h"

namespace {

// Start records what to serve and launches the daemon, whose own thread then calls Answer with
// this object as its context. The object must stay at its address until the destructor has stopped
// that daemon.
class MhdServer : public DemoModuleServer {
 public:
  MhdServer() = default;
  ~MhdServer() override;
  MhdServer(const MhdServer&) = delete;
  MhdServer& operator=(const MhdServer&) = delete;

  bool Start(const std::string& path, const unsigned char* body, std::size_t size,
             const std::string& content_type, std::string* error) override;
  unsigned Port() const override { return port_; }
  int RequestCount() const override { return requests_.load(); }

 private:
  static MHD_Result Answer(void* raw, MHD_Connection* connection, const char* url, const char* method,
                           const char*, const char*, size_t*, void**);

  MHD_Daemon* daemon_ = nullptr;         // the running server, or null
  std::string path_;                     // the one path served
  const unsigned char* body_ = nullptr;  // its bytes, not owned
  std::size_t size_ = 0;                 // their number
  std::string content_type_;             // sent as Content-Type
  unsigned port_ = 0;                    // where it listens
  // Atomic because the daemon's thread raises it while RequestCount may read it from another.
  std::atomic<int> requests_{0};         // requests answered
};

// Runs on the daemon's thread and reads the served path and bytes without a lock: they are set
// before the daemon starts and stay unchanged while it runs.
MHD_Result MhdServer::Answer(void* raw, MHD_Connection* connection, const char* url, const char* method,
                             const char*, const char*, size_t*, void**) {
  auto* state = static_cast<MhdServer*>(raw);
  ++state->requests_;
  // Both must match exactly, so a POST to the served path gets the 404 as well, and has already
  // been counted.
  const bool found = std::strcmp(method, "GET") == 0 && state->path_ == url;
  MHD_Response* response;
  unsigned status;
  if (found) {
    // Persistent mode sends straight from body_ without a copy, so the caller's bytes must outlive
    // the daemon. The cast only satisfies the parameter type.
    response = MHD_create_response_from_buffer(state->size_, const_cast<unsigned char*>(state->body_),
                                               MHD_RESPMEM_PERSISTENT);
    if (response != nullptr) MHD_add_response_header(response, "Content-Type", state->content_type_.c_str());
    status = MHD_HTTP_OK;
  } else {
    static const char kNotFound[] = "not found\n";
    // Leaves out the terminating zero: the array holds 11 bytes and 10 are sent.
    response = MHD_create_response_from_buffer(sizeof kNotFound - 1, const_cast<char*>(kNotFound),
                                               MHD_RESPMEM_PERSISTENT);
    status = MHD_HTTP_NOT_FOUND;
  }
  if (response == nullptr) return MHD_NO;
  MHD_Result result = MHD_queue_response(connection, status, response);
  // Gives up this function's reference only; a queued response is kept by the library until it has
  // been sent.
  MHD_destroy_response(response);
  return result;
}

MhdServer::~MhdServer() {
  // Returns once the polling thread has ended, so Answer cannot run on members that are destroyed
  // next.
  if (daemon_ != nullptr) MHD_stop_daemon(daemon_);
}

bool MhdServer::Start(const std::string& path, const unsigned char* body, std::size_t size,
                      const std::string& content_type, std::string* error) {
  if (daemon_ != nullptr) {
    *error = "the demo server is running already";
    return false;
  }
  // Stored before the daemon starts, since a request can reach Answer before MHD_start_daemon
  // returns.
  path_ = path;
  body_ = body;
  size_ = size;
  content_type_ = content_type;

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;  // a free port, chosen by the system
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  daemon_ = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD, 0, nullptr, nullptr, &Answer, this,
                             MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&address),
                             MHD_OPTION_CONNECTION_TIMEOUT, 30u, MHD_OPTION_END);
  if (daemon_ == nullptr) {
    *error = "cannot start the demo server on a loopback port";
    return false;
  }
  // The bind was to port 0, so the number the system picked has to be asked for.
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
  port_ = info != nullptr ? info->port : 0;
  if (port_ == 0) {
    MHD_stop_daemon(daemon_);
    // Nulled so that the destructor does not stop the same daemon again and a later Start is not
    // refused.
    daemon_ = nullptr;
    *error = "the demo server has no port";
    return false;
  }
  return true;
}

}  // namespace

DemoModuleServer* CreateMhdServer() { return new (std::nothrow) MhdServer; }
