// DemoServer over the demo module's server.
#include "demo_module.h"
#include "demo_server.h"

struct DemoServer::State {
  DemoModuleServer* server = nullptr;  // the module's running server, owned
};

DemoServer::DemoServer() : state_(nullptr) {}

DemoServer::~DemoServer() { Stop(); }

bool DemoServer::Available(std::string* why) { return DemoModule(why) != nullptr; }

// Ends a running server first, then publishes state_ and path_ only once the new one has started.
// After any failure state_ is therefore null, Url is empty and RequestCount is 0.
bool DemoServer::Start(const std::string& path, const unsigned char* body, std::size_t size,
                       const std::string& content_type, std::string* error) {
  Stop();
  const DemoModuleCalls* module = DemoModule(error);
  if (module == nullptr) return false;
  DemoModuleServer* server = module->create_server();
  if (server == nullptr) {
    *error = "out of memory for the demo server";
    return false;
  }
  if (!server->Start(path, body, size, content_type, error)) {
    // Not yet held by a State, so Stop would never reach it.
    delete server;
    return false;
  }
  state_ = new State{server};
  path_ = path;
  return true;
}

std::string DemoServer::Url() const {
  if (state_ == nullptr) return {};
  return "http://127.0.0.1:" + std::to_string(state_->server->Port()) + path_;
}

int DemoServer::RequestCount() const { return state_ == nullptr ? 0 : state_->server->RequestCount(); }

// Makes no separate stop call: ending the service is left to the server's destructor. Clearing the
// pointer lets the destructor call this again.
void DemoServer::Stop() {
  if (state_ == nullptr) return;
  delete state_->server;
  delete state_;
  state_ = nullptr;
}
