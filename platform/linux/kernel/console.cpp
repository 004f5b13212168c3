// Console services on Linux: terminals, signals, termios, temporary files.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/registry.h"

namespace platform {
namespace {

// The signal that asked the program to stop, or 0.
volatile sig_atomic_t interrupt_signal = 0;

void OnInterrupt(int signal_number) {
  if (interrupt_signal != 0) {
    // Asked twice: the user does not want to wait for the clean-up.
    signal(signal_number, SIG_DFL);
    raise(signal_number);
    return;
  }
  interrupt_signal = signal_number;
}

// The registry store made by UseTemporaryRegistry, or empty.
std::string& TemporaryRegistryPath() {
  static std::string path;
  return path;
}

int DescriptorOf(StandardStream stream) {
  switch (stream) {
    case StandardStream::kInput:
      return STDIN_FILENO;
    case StandardStream::kOutput:
      return STDOUT_FILENO;
    case StandardStream::kError:
      return STDERR_FILENO;
  }
  return -1;
}

}  // namespace

bool IsTerminal(StandardStream stream) { return isatty(DescriptorOf(stream)) == 1; }

void InstallInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A reader that goes away shows as a failed write, not as a silent death.
  signal(SIGPIPE, SIG_IGN);
}

bool InterruptRequested() { return interrupt_signal != 0; }

void EndAsInterrupted() {
  int signal_number = interrupt_signal != 0 ? static_cast<int>(interrupt_signal) : SIGINT;
  signal(signal_number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);  // not reached: the default action ends the process
}

void EndProcessNow(int exit_code) { _exit(exit_code); }

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

bool ReadSecretLine(const char* prompt, std::string* line) {
  line->clear();
  if (isatty(STDIN_FILENO) != 1) return false;
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return false;
  termios quiet = saved;
  quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
  quiet.c_lflag |= ICANON;

  // Ctrl-C while the echo is off must end the read, so that the echo comes back: no
  // restarting of the read, and the request is remembered.
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGINT, &action, &previous);

  std::fputs(prompt, stderr);
  std::fflush(stderr);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  bool complete = false;
  for (;;) {
    char c = 0;
    ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n != 1) break;  // end of input, or interrupted
    if (c == '\n') {
      complete = true;
      break;
    }
    if (c != '\r') line->push_back(c);
  }
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  sigaction(SIGINT, &previous, nullptr);
  std::fputc('\n', stderr);
  if (!complete) {
    line->assign(line->size(), '\0');
    line->clear();
  }
  return complete;
}

void WriteErrorText(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void SetBinaryStandardOutput() {}

std::string CreateTemporaryFile(const char* prefix) {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = (dir != nullptr && dir[0] != 0) ? dir : "/tmp";
  pattern += "/";
  pattern += prefix;
  pattern += "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) return {};
  close(fd);
  return name.data();
}

bool UseTemporaryRegistry() {
  if (!TemporaryRegistryPath().empty()) return true;
  std::string path = CreateTemporaryFile("inetsrc-registry-");
  if (path.empty()) return false;
  // The registry store reads the variables on every call; the one file alone stands in
  // for the machine's store too.
  if (setenv(PLATFORM_REGISTRY_ENV, path.c_str(), 1) != 0 || unsetenv(PLATFORM_MACHINE_REGISTRY_ENV) != 0) {
    unlink(path.c_str());
    return false;
  }
  TemporaryRegistryPath() = path;
  return true;
}

void DiscardTemporaryRegistry() {
  std::string& path = TemporaryRegistryPath();
  if (path.empty()) return;
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) unlink((path + suffix).c_str());
  path.clear();
}

}  // namespace platform
