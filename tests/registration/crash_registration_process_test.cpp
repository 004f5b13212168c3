// Registration killed at random points: processes running the built library's
// DllRegisterServer and DllUnregisterServer over and over are killed (SIGKILL) at a
// random moment while other processes read the same store. Afterwards the store always
// opens, every value in it is one a complete registration writes (never a torn or
// foreign one), and a full registration and unregistration from there succeed.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "library_exports.h"
#include "platform/platform.h"
#include "source/internet_source_ids.h"
#include "support/registry_fixture.h"
#include "support/wide_text.h"

namespace registration_test {
namespace {

using Clock = std::chrono::steady_clock;

using test_support::Wide;

std::u16string ClassKeyPath() {
  WCHAR text[64];
  StringFromGUID2(CLSID_InternetSourceFilter, text, 64);
  return u"CLSID\\" + std::u16string(text);
}

// What the class key holds, as far as it exists; 0 when consistent, else a code naming
// the first wrong thing found.
int CheckClassKey(bool must_exist) {
  HKEY key = nullptr;
  LSTATUS status = RegOpenKeyExW(HKEY_CLASSES_ROOT, ClassKeyPath().c_str(), 0, KEY_READ, &key);
  if (status == ERROR_FILE_NOT_FOUND) return must_exist ? 10 : 0;
  if (status != ERROR_SUCCESS) return 11;
  int result = 0;
  std::u16string name = ReadString(key, nullptr);
  if (!name.empty() && name != u"Halvoran Internet Source Filter") result = 12;
  if (must_exist && name.empty()) result = 13;
  HKEY server = nullptr;
  status = RegOpenKeyExW(key, WSTR("InprocServer32"), 0, KEY_READ, &server);
  if (status == ERROR_SUCCESS) {
    std::u16string path = ReadString(server, nullptr);
    std::u16string model = ReadString(server, WSTR("ThreadingModel"));
    if (!path.empty() && path != Wide(INETSOURCE_LIBRARY)) result = 14;
    if (!model.empty() && model != u"Both") result = 15;
    if (must_exist && (path.empty() || model.empty())) result = 16;
    RegCloseKey(server);
  } else if (must_exist || (status != ERROR_FILE_NOT_FOUND && status != ERROR_KEY_DELETED)) {
    // A key deleted by another process after it was opened answers ERROR_KEY_DELETED.
    result = 17;
  }
  RegCloseKey(key);
  return result;
}

// The filter mapper's entry for the filter, as far as it exists: 0 when consistent.
int CheckMapperEntry() {
  WCHAR text[64];
  StringFromGUID2(CLSID_InternetSourceFilter, text, 64);
  const std::u16string clsid(text);
  StringFromGUID2(CLSID_LegacyAmFilterCategory, text, 64);
  HKEY key = nullptr;
  LSTATUS status =
      RegOpenKeyExW(HKEY_CLASSES_ROOT, (u"CLSID\\" + std::u16string(text) + u"\\Instance\\" + clsid).c_str(),
                    0, KEY_READ, &key);
  if (status == ERROR_FILE_NOT_FOUND) return 0;
  if (status != ERROR_SUCCESS) return 20;
  int result = 0;
  std::u16string name = ReadString(key, WSTR("FriendlyName"));
  std::u16string named_clsid = ReadString(key, WSTR("CLSID"));
  if (!name.empty() && name != u"Halvoran Internet Source Filter") result = 21;
  if (!named_clsid.empty() && named_clsid != clsid) result = 22;
  DWORD merit = 0, type = 0, bytes = sizeof(merit);
  status = RegQueryValueExW(key, WSTR("Merit"), nullptr, &type, reinterpret_cast<BYTE*>(&merit), &bytes);
  if (status == ERROR_SUCCESS && (type != REG_DWORD || merit != MERIT_UNLIKELY)) result = 23;
  RegCloseKey(key);
  return result;
}

// How a killed registration left the class key: 0 absent, 1 in part, 2 complete.
int StateLeft() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, ClassKeyPath().c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  RegCloseKey(key);
  return CheckClassKey(true) == 0 ? 2 : 1;
}

// A registering child: says when it is ready, then registers and unregisters until killed.
[[noreturn]] void RegisterUntilKilled(int ready_fd) {
  LibraryExports exports;
  if (!exports.Load()) _exit(1);
  char byte = 1;
  if (write(ready_fd, &byte, 1) != 1) _exit(2);
  for (;;) {
    exports.do_register();
    exports.do_unregister();
  }
}

// A reading child: checks the class key over and over until the deadline; its exit
// status is the first inconsistency found (0: none).
[[noreturn]] void ReadUntil(Clock::time_point deadline) {
  while (Clock::now() < deadline) {
    int result = CheckClassKey(false);
    if (result == 0) result = CheckMapperEntry();
    if (result != 0) _exit(result);
  }
  _exit(0);
}

int ExitStatus(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(CrashRegistration, KilledRegistrationsLeaveAStoreThatOpensAndRecovers) {
  constexpr int kKills = 40;
  constexpr int kReaders = 2;
  TempRegistry registry;
  ASSERT_EQ(CreateKey(WSTR("CLSID")), ERROR_SUCCESS);
  std::mt19937 random(12345);
  int left[3] = {0, 0, 0};  // kills that left the class key absent, in part, complete
  std::vector<pid_t> readers;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  for (int r = 0; r < kReaders; ++r) {
    pid_t reader = fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) ReadUntil(Clock::now() + std::chrono::seconds(3));
    readers.push_back(reader);
  }

  for (int kill_number = 0; kill_number < kKills && Clock::now() < deadline; ++kill_number) {
    SCOPED_TRACE("kill " + std::to_string(kill_number));
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      RegisterUntilKilled(ready[1]);
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the registering child did not start";
    close(ready[0]);
    // A random point within the first few registrations.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
    kill(child, SIGKILL);
    EXPECT_EQ(ExitStatus(child), 128 + SIGKILL);
    EXPECT_EQ(CheckClassKey(false), 0);
    EXPECT_EQ(CheckMapperEntry(), 0);
    ++left[StateLeft()];
  }
  std::printf("[crash] %d kills left the class key absent, %d in part, %d complete\n", left[0], left[1],
              left[2]);
  for (pid_t reader : readers) EXPECT_EQ(ExitStatus(reader), 0) << "a reader saw an inconsistent store";

  // From whatever was left, a full registration and unregistration work.
  LibraryExports exports;
  ASSERT_TRUE(exports.Load()) << dlerror();
  EXPECT_EQ(exports.do_register(), S_OK);
  EXPECT_EQ(CheckClassKey(true), 0);
  EXPECT_EQ(CheckMapperEntry(), 0);
  EXPECT_EQ(exports.do_unregister(), S_OK);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, ClassKeyPath().c_str(), 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  dlclose(exports.library);
}

}  // namespace
}  // namespace registration_test
