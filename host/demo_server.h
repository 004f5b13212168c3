// DemoServer: a small HTTP server on a free loopback port that serves one resource, for
// `inetsrc demo`. On libmicrohttpd in the demo module (demo_module.h) where the build
// has it; elsewhere Start says that the demo server is not available.
#pragma once

#include <cstddef>
#include <string>

class DemoServer {
 public:
  DemoServer();
  ~DemoServer();  // stops serving
  DemoServer(const DemoServer&) = delete;
  // False with a one-line reason when there is no server to start (the demo then says so
  // and does nothing).
  static bool Available(std::string* why);
  DemoServer& operator=(const DemoServer&) = delete;

  // Serves the bytes (not copied: they must outlive the server) with the content type
  // at the path; every other path answers 404. False with a one-line reason on failure.
  bool Start(const std::string& path, const unsigned char* body, std::size_t size,
             const std::string& content_type, std::string* error);
  // "http://127.0.0.1:<port><path>" once started.
  std::string Url() const;
  // Requests answered so far.
  int RequestCount() const;
  void Stop();

  struct State;  // the implementation's own

 private:
  State* state_;      // the server's state, or null when not started
  std::string path_;  // the path served, once started
};
