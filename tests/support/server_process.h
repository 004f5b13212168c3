// Real third-party servers for the HTTP client and end-to-end tests (a TLS server, a proxy): started
// as child processes, stopped by their process id when the test ends.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

inline bool HaveProgram(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A loopback port that was free a moment ago.
inline int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// True once something accepts connections on the loopback port (waits up to 5 s).
inline bool WaitForListener(int port) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess() { Stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Runs the program in the directory with its standard output on a pipe (read with
  // ReadLineContaining); standard error is discarded.
  bool Start(const std::vector<std::string>& argv, const std::string& directory) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return false;
    // Built before the fork: the child may only make async-signal-safe calls, since
    // another thread may hold the allocator's lock at the fork.
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(pipe_fds[1], STDOUT_FILENO);
      int null_fd = open("/dev/null", O_WRONLY);
      dup2(null_fd, STDERR_FILENO);
      close(pipe_fds[0]);
      if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(127);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(pipe_fds[1]);
    output_fd_ = pipe_fds[0];
    return pid_ > 0;
  }

  // Reads output lines until one contains the text (waits up to 5 s).
  bool ReadLineContaining(const std::string& text, std::string* line) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      std::size_t end;
      while ((end = output_.find('\n')) != std::string::npos) {
        std::string next = output_.substr(0, end);
        output_.erase(0, end + 1);
        if (next.find(text) != std::string::npos) {
          *line = next;
          return true;
        }
      }
      pollfd fd = {output_fd_, POLLIN, 0};
      if (poll(&fd, 1, 100) > 0) {
        char buffer[512];
        ssize_t got = read(output_fd_, buffer, sizeof(buffer));
        if (got <= 0) return false;
        output_.append(buffer, static_cast<std::size_t>(got));
      }
    }
    return false;
  }

  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (output_fd_ >= 0) close(output_fd_);
    output_fd_ = -1;
  }

 private:
  pid_t pid_ = -1;      // the child, -1 when none
  int output_fd_ = -1;  // its standard output
  std::string output_;  // output read but not yet consumed
};

// A fresh temporary directory, removed with its files when the object goes.
class TempDirectory {
 public:
  TempDirectory() {
    char pattern[] = "/tmp/wininet-test-XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~TempDirectory() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;  // the directory, empty if it could not be made
};

}  // namespace test_support
