// Fixtures of the inetsrc end-to-end tests: a temporary directory, a registry of the
// test's own with the filter library registered in it, runs of inetsrc, and nginx
// serving a directory on a loopback port.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "host_process.h"

namespace host_test {

// A directory of its own, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "inetsrc-test-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) != nullptr) path_ = name.data();
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Bytes that no accidental shift or repetition reproduces.
inline std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937_64 generator(seed);
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; i += 8) {
    std::uint64_t value = generator();
    for (size_t j = 0; j < 8 && i + j < size; ++j) bytes[i + j] = static_cast<char>(value >> (8 * j));
  }
  return bytes;
}

// A loopback port that nothing listens on at the moment of asking.
inline int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

inline bool PortAccepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

// nginx in the foreground, as one process, with a configuration of its own.
class Nginx {
 public:
  // Serves the directory root; Port() is 0 when it did not come up.
  explicit Nginx(const std::string& root) {
    for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) Start(root);
  }
  ~Nginx() { Stop(); }

  int Port() const { return port_; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  void Start(const std::string& root) {
    int port = FreeLoopbackPort();
    const std::string dir = work_.Path();
    std::filesystem::create_directories(dir + "/tmp");
    WriteFile(dir + "/nginx.conf",
              "daemon off;\nmaster_process off;\nworker_processes 1;\n"
              "error_log " +
                  dir + "/error.log;\npid " + dir +
                  "/nginx.pid;\n"
                  "events { worker_connections 64; }\n"
                  "http {\n  access_log off;\n  default_type application/octet-stream;\n"
                  "  client_body_temp_path " +
                  dir + "/tmp;\n  proxy_temp_path " + dir +
                  "/tmp;\n"
                  "  fastcgi_temp_path " +
                  dir + "/tmp;\n  uwsgi_temp_path " + dir +
                  "/tmp;\n"
                  "  scgi_temp_path " +
                  dir +
                  "/tmp;\n"
                  "  server {\n    listen 127.0.0.1:" +
                  std::to_string(port) + ";\n    root " + root + ";\n  }\n}\n");
    ChildProcess::Options options;
    options.stdout_path = dir + "/stdout.log";
    options.stderr_path = dir + "/stderr.log";
    process_.reset(new ChildProcess("/usr/sbin/nginx", {"-p", dir, "-c", dir + "/nginx.conf"}, options));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      if (PortAccepts(port)) {
        port_ = port;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Stop();  // the port was taken in between, or nginx failed: try again
  }

  void Stop() {
    if (process_) {
      process_->Signal(SIGQUIT);
      process_->Wait(std::chrono::seconds(5));
      process_.reset();
    }
  }

  TempDir work_;                           // configuration, logs, temporary files
  std::unique_ptr<ChildProcess> process_;  // the running nginx
  int port_ = 0;                           // where it listens, 0 when not up
};

// What one run of inetsrc did.
struct RunResult {
  int exit_code = -1;  // -1: it had to be killed
  std::string out;     // standard output
  std::string err;     // standard error
  double seconds = 0;  // how long it ran
};

// Each test has its own directory and registry, with the filter library registered.
class InetsrcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.Path().empty());
    registry_ = dir_.File("registry.db");
    RunResult registered = Run({"register", INETSOURCE_LIBRARY_PATH});
    ASSERT_EQ(registered.exit_code, 0) << registered.err;
  }

  ChildProcess::Options OptionsFor(const std::string& tag) {
    ChildProcess::Options options;
    options.environment["INETSOURCE_REGISTRY"] = registry_;
    options.stdout_path = dir_.File(tag + ".stdout");
    options.stderr_path = dir_.File(tag + ".stderr");
    return options;
  }

  RunResult Run(const std::vector<std::string>& arguments,
                std::chrono::milliseconds limit = std::chrono::seconds(120)) {
    ChildProcess::Options options = OptionsFor("run" + std::to_string(++runs_));
    auto started = std::chrono::steady_clock::now();
    ChildProcess child(INETSRC_PATH, arguments, options);
    RunResult result;
    result.exit_code = child.Wait(limit);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    result.out = ReadFile(options.stdout_path);
    result.err = ReadFile(options.stderr_path);
    return result;
  }

  TempDir dir_;           // the test's files
  std::string registry_;  // the test's registry store
  int runs_ = 0;          // numbers the runs' output files
};

}  // namespace host_test
