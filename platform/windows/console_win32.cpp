// Console services on Win32: console handles and modes, the console control handler,
// temporary files, the UTF-16 command line, ending the process.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>

#include "platform/console.h"
#include "utf8_win32.h"

namespace platform {
namespace {

LONG volatile interrupt_requested = 0;

BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
    // Asked twice: the user does not want to wait for the clean-up.
    if (InterlockedExchange(&interrupt_requested, 1) != 0) EndAsInterrupted();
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

// What a console program ended by Ctrl-C gives its shell. The process ends where it
// is: a thread blocked writing to a pipe must not hold it up.
void EndAsInterrupted() {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  for (;;) Sleep(INFINITE);
}

void EndProcessNow(int exit_code) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exit_code));
  for (;;) Sleep(INFINITE);
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
  }
  for (int i = 0; i < count; ++i) arguments.push_back(Utf8FromWide(wide[i], lstrlenW(wide[i])));
  LocalFree(wide);
  return arguments;
}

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

void WriteErrorText(const std::string& text) {
  if (IsTerminal(StandardStream::kError)) {
    std::wstring wide = WideFromUtf8(text);
    DWORD written = 0;
    WriteConsoleW(GetStdHandle(STD_ERROR_HANDLE), wide.data(), static_cast<DWORD>(wide.size()), &written,
                  nullptr);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void SetBinaryStandardOutput() { _setmode(_fileno(stdout), _O_BINARY); }

std::string CreateTemporaryFile(const char* prefix) {
  wchar_t dir[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, dir);
  if (length == 0 || length > MAX_PATH + 1) return {};
  wchar_t name[MAX_PATH + 1];
  // Creates the file; only the first three characters of the prefix are used.
  if (GetTempFileNameW(dir, WideFromUtf8(prefix).c_str(), 0, name) == 0) return {};
  return Utf8FromWide(name, lstrlenW(name));
}

// Measured under Wine: with HKEY_CLASSES_ROOT remapped by RegOverridePredefKey,
// DllRegisterServer writes into the remapped key, yet CoCreateInstance still reads the
// system's classes and does not find the class.
bool UseTemporaryRegistry() { return false; }

void DiscardTemporaryRegistry() {}

}  // namespace platform
