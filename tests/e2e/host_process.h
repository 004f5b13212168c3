// Running the built inetsrc as a child process in the end-to-end tests: arguments,
// extra environment, a working directory, standard streams to files (or a terminal, or
// a pipe nobody reads), a bounded wait, and signals while it runs.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/file_contents.h"

namespace host_test {

inline std::string ReadFile(const std::string& path) { return test_support::FileContents(path); }

inline bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// One run of a program, started at once; Wait collects it.
class ChildProcess {
 public:
  struct Options {
    std::map<std::string, std::string> environment;  // set in the child on top of ours
    std::string stdout_path;             // where standard output goes (unless a pipe or a terminal)
    std::string stderr_path;             // where standard error goes, unless on a terminal
    bool stderr_on_terminal = false;     // standard error on a pseudo-terminal, read back
    bool stdout_on_terminal = false;     // standard output on the pseudo-terminal too
    bool stdout_to_unread_pipe = false;  // standard output into a pipe that nobody reads
    bool stdout_to_pipe = false;         // standard output into a pipe the test reads (OutputPipe)
    bool stdout_appends = false;         // standard output opened to append to its file
    std::string working_directory;       // where the program runs, or empty for ours
  };

  ChildProcess(const std::string& program, const std::vector<std::string>& arguments, const Options& options)
      : options_(options) {
    // Everything the child needs is built here: between fork and exec only
    // async-signal-safe calls are allowed, since another thread of the test (its HTTP
    // server) may hold the allocator's lock at the fork and never release it there.
    Prepare(program, arguments);
    if ((options.stdout_to_unread_pipe || options.stdout_to_pipe) && pipe(unread_pipe_) != 0) return;
    int terminal = -1;
    if (options.stderr_on_terminal || options.stdout_on_terminal) {
      int replica = -1;
      if (openpty(&terminal, &replica, nullptr, nullptr, nullptr) != 0) return;
      pid_ = fork();
      if (pid_ == 0) {
        dup2(replica, options.stdout_on_terminal ? STDOUT_FILENO : STDERR_FILENO);
        if (options.stderr_on_terminal) dup2(replica, STDERR_FILENO);
        close(terminal);
        close(replica);
        Exec();
      }
      close(replica);
      terminal_ = terminal;
      reader_ = std::thread([this] { ReadTerminal(); });
      return;
    }
    pid_ = fork();
    if (pid_ == 0) Exec();
    if (unread_pipe_[1] >= 0) close(unread_pipe_[1]);
  }

  ~ChildProcess() {
    if (pid_ > 0 && !done_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
    if (terminal_ >= 0) close(terminal_);
    if (unread_pipe_[0] >= 0) close(unread_pipe_[0]);
  }

  bool Started() const { return pid_ > 0; }
  void Signal(int signal_number) {
    if (pid_ > 0 && !done_) kill(pid_, signal_number);
  }

  // The exit code, or -1 when it did not end within the limit (it is then killed), or
  // 128 + the signal when a signal ended it.
  int Wait(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return -1;
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int status = 0;
      pid_t got = waitpid(pid_, &status, WNOHANG);
      if (got == pid_) {
        done_ = true;
        if (reader_.joinable()) reader_.join();
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
        return -1;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        done_ = true;
        if (reader_.joinable()) reader_.join();
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // The read end of standard output's pipe (stdout_to_pipe), or -1.
  int OutputPipe() const { return options_.stdout_to_pipe ? unread_pipe_[0] : -1; }

  // What standard error received on the terminal (after Wait).
  const std::string& TerminalOutput() const { return terminal_output_; }

 private:
  // The program's argument and environment vectors: ours with the options' variables set.
  void Prepare(const std::string& program, const std::vector<std::string>& arguments) {
    program_ = program;
    arguments_.push_back(program);
    arguments_.insert(arguments_.end(), arguments.begin(), arguments.end());
    for (char** entry = environ; *entry != nullptr; ++entry) {
      std::string text = *entry;
      if (options_.environment.count(text.substr(0, text.find('='))) == 0) environment_.push_back(text);
    }
    for (const auto& [name, value] : options_.environment) environment_.push_back(name + "=" + value);
    for (std::string& argument : arguments_) argv_.push_back(argument.data());
    argv_.push_back(nullptr);
    for (std::string& variable : environment_) envp_.push_back(variable.data());
    envp_.push_back(nullptr);
  }

  // In the child: only async-signal-safe calls, on what Prepare built.
  [[noreturn]] void Exec() {
    int in = open("/dev/null", O_RDONLY);
    dup2(in, STDIN_FILENO);
    if (options_.stdout_to_unread_pipe || options_.stdout_to_pipe) {
      dup2(unread_pipe_[1], STDOUT_FILENO);
      close(unread_pipe_[0]);
      close(unread_pipe_[1]);
    } else if (!options_.stdout_on_terminal) {
      int out = open(options_.stdout_path.c_str(),
                     O_WRONLY | O_CREAT | (options_.stdout_appends ? O_APPEND : O_TRUNC), 0600);
      dup2(out, STDOUT_FILENO);
    }
    if (!options_.working_directory.empty() && chdir(options_.working_directory.c_str()) != 0) _exit(126);
    if (!options_.stderr_on_terminal) {
      int err = open(options_.stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(err, STDERR_FILENO);
    }
    execve(program_.c_str(), argv_.data(), envp_.data());
    _exit(127);
  }

  void ReadTerminal() {
    char buffer[4096];
    for (;;) {
      ssize_t n = read(terminal_, buffer, sizeof buffer);
      if (n <= 0) break;  // EIO once the child has closed its side
      terminal_output_.append(buffer, static_cast<size_t>(n));
    }
  }

  Options options_;
  std::string program_;                   // the program's path
  std::vector<std::string> arguments_;    // its argument vector's strings, its path first
  std::vector<std::string> environment_;  // its environment's NAME=value strings
  std::vector<char*> argv_;               // arguments_ for execve, null-terminated
  std::vector<char*> envp_;               // environment_ for execve, null-terminated
  pid_t pid_ = -1;                        // the child, or -1 when it could not be started
  bool done_ = false;                     // the child has been waited for
  int terminal_ = -1;                     // our side of the pseudo-terminal, or -1
  std::thread reader_;                    // drains the terminal while the child runs
  std::string terminal_output_;           // what came through the terminal
  int unread_pipe_[2] = {-1, -1};         // the pipe on standard output: our read end, its write end
};

}  // namespace host_test
