// DemoServer where the build has no embeddable HTTP server.
#include "demo_server.h"

// Empty, but it completes the type the header declares; state_ stays null throughout.
struct DemoServer::State {};

DemoServer::DemoServer() : state_(nullptr) {}

bool DemoServer::Available(std::string* why) {
  *why = "this build has no embedded HTTP server";
  return false;
}

DemoServer::~DemoServer() = default;

// Leaves the object untouched, so Url, RequestCount and Stop have no running server to consider.
bool DemoServer::Start(const std::string&, const unsigned char*, std::size_t, const std::string&,
                       std::string* error) {
  *error = "the demo server is not available in this build";
  return false;
}

std::string DemoServer::Url() const { return {}; }

int DemoServer::RequestCount() const { return 0; }

void DemoServer::Stop() {}
