// The demo's parts that need libraries no other command uses (an HTTP server, an Ogg
// Vorbis decoder) are a module of their own, loaded only by `inetsrc demo`: every other
// command starts without loading or linking them. This is what the two share.
#pragma once

#include <cstddef>
#include <string>

#include "ogg_check.h"

// The module's server, as DemoServer (demo_server.h) describes it. Deleting it stops it.
class DemoModuleServer {
 public:
  virtual ~DemoModuleServer() = default;
  // Serves the bytes (not copied) with the content type at the path, on a free loopback
  // port; every other path answers 404. False with a one-line reason.
  virtual bool Start(const std::string& path, const unsigned char* body, std::size_t size,
                     const std::string& content_type, std::string* error) = 0;
  virtual unsigned Port() const = 0;     // where it listens, once started
  virtual int RequestCount() const = 0;  // requests answered so far
};

// What the module hands over.
struct DemoModuleCalls {
  int version;                           // kDemoModuleVersion of the build that made it
  DemoModuleServer* (*create_server)();  // a server not yet started, or null
  // As CheckOggVorbis (ogg_check.h).
  bool (*check_ogg_vorbis)(const std::string& path, OggVorbisFacts* facts, std::string* error);
};

// A module of another build (another interface) is refused.
constexpr int kDemoModuleVersion = 1;
// The module's one export, and its type.
constexpr char kDemoModuleEntry[] = "InetsrcDemoModule";
using DemoModuleEntry = const DemoModuleCalls* (*)();

// The module, loaded on first use from beside inetsrc or from the installed layout
// (../lib/inetsource/demo/), and kept; null with a one-line reason when it cannot be.
const DemoModuleCalls* DemoModule(std::string* error);
