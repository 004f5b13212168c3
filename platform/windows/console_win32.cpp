// Console services on Win32: console handles and modes, the console control handler,
// temporary files and file moves.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/console.h"

namespace platform {
namespace {

LONG volatile interrupt_requested = 0;

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    InterlockedExchange(&interrupt_requested, 1);
    return TRUE;
  }
  return FALSE;
}

DWORD HandleIdOf(StandardStream stream) {
  switch (stream) {
    case StandardStream::kInput:
      return STD_INPUT_HANDLE;
    case StandardStream::kOutput:
      return STD_OUTPUT_HANDLE;
    case StandardStream::kError:
      return STD_ERROR_HANDLE;
  }
  return STD_ERROR_HANDLE;
}

}  // namespace

bool IsTerminal(StandardStream stream) {
  HANDLE handle = GetStdHandle(HandleIdOf(stream));
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

void InstallInterruptHandler() { SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

bool InterruptRequested() { return InterlockedCompareExchange(&interrupt_requested, 0, 0) != 0; }

bool ReadSecretLine(const char* prompt, std::string* line) {
  line->clear();
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD saved = 0;
  if (input == nullptr || input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &saved)) return false;
  std::fputs(prompt, stderr);
  std::fflush(stderr);
  SetConsoleMode(input, (saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT);
  bool complete = false;
  for (;;) {
    char c = 0;
    DWORD got = 0;
    if (!ReadFile(input, &c, 1, &got, nullptr) || got != 1) break;
    if (c == '\n') {
      complete = true;
      break;
    }
    if (c != '\r') line->push_back(c);
  }
  SetConsoleMode(input, saved);
  std::fputc('\n', stderr);
  if (!complete) {
    line->assign(line->size(), '\0');
    line->clear();
  }
  return complete;
}

void SetBinaryStandardOutput() { _setmode(_fileno(stdout), _O_BINARY); }

std::string CreateTemporaryFile(const char* prefix) {
  char dir[MAX_PATH + 1];
  DWORD length = GetTempPathA(sizeof dir, dir);
  if (length == 0 || length > sizeof dir) return {};
  char name[MAX_PATH + 1];
  // Creates the file; only the first three characters of the prefix are used.
  if (GetTempFileNameA(dir, prefix, 0, name) == 0) return {};
  return name;
}

bool MoveFileOver(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) != 0;
}

// The system registry serves as it is.
bool UseTemporaryRegistry() { return true; }

void DiscardTemporaryRegistry() {}

}  // namespace platform
