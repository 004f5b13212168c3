// The registry store shared by several processes, and left behind by a killed one.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/registry_fixture.h"
#include "support/wide_text.h"

namespace {

using test_support::Wide;

// Waits for a child for at most the given time; its exit status, or -1 (then killed).
int WaitFor(pid_t child, std::chrono::seconds limit) {
  // The steady clock keeps changes to the system time from stretching or cutting the limit.
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    // WNOHANG makes waitpid return 0 while the child still runs, so the loop can look at the
    // deadline. It returns the child's pid once it has ended and a negative number on an error.
    pid_t done = waitpid(child, &status, WNOHANG);
    // Death by a signal maps to 128 plus its number, so SIGKILL (9) gives 137 and cannot be
    // mistaken for one of the small codes the children exit with.
    if (done == child) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (done < 0 || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A timeout and a failed waitpid both end here. The second waitpid blocks until the child is
  // gone, so it neither stays a zombie nor goes on writing to the store.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return -1;
}

// One process's registration of a class: key, default value, server subkey, two values.
bool Register(const std::u16string& key_path, const std::u16string& data) {
  HKEY key = nullptr, server = nullptr;
  if (RegCreateKeyW(HKEY_CLASSES_ROOT, key_path.c_str(), &key) != ERROR_SUCCESS) return false;
  // The chain stops at the first failure, and server stays null if its key was not created. The
  // size 0 is enough for RegSetValueW, which measures the string itself.
  bool ok = RegSetValueW(key, nullptr, REG_SZ, data.c_str(), 0) == ERROR_SUCCESS &&
            RegCreateKeyW(key, WSTR("InprocServer32"), &server) == ERROR_SUCCESS &&
            WriteString(server, nullptr, data) == ERROR_SUCCESS &&
            WriteString(server, WSTR("ThreadingModel"), WSTR("Both")) == ERROR_SUCCESS;
  // Reached on success and failure alike, so repeated rounds do not pile up open handles.
  if (server != nullptr) RegCloseKey(server);
  RegCloseKey(key);
  return ok;
}

// The subkey goes first because a key that still has subkeys cannot be deleted. The values need no
// calls of their own: they go with their keys.
bool Unregister(const std::u16string& key_path) {
  return RegDeleteKeyW(HKEY_CLASSES_ROOT, (key_path + u"\\InprocServer32").c_str()) == ERROR_SUCCESS &&
         RegDeleteKeyW(HKEY_CLASSES_ROOT, key_path.c_str()) == ERROR_SUCCESS;
}

// What a child does: register and unregister its class in a loop, leaving it registered,
// while reading what the others registered. Returns the exit status (0: all went well).
int RegisterInALoop(int child, int rounds) {
  // Each child works on a key of its own, such as CLSID\{Child2}, so the processes compete for the
  // store but never for the same registration.
  std::u16string own = u"CLSID\\{Child" + Wide(std::to_string(child)) + u"}";
  for (int round = 0; round < rounds; ++round) {
    // The text is unique to child and round: child 2 in round 7 writes "20007". A stale or foreign
    // value therefore shows up in the comparison below.
    std::u16string data = Wide(std::to_string(child * 10000 + round));
    if (!Register(own, data)) return 1;
    HKEY server = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, (own + u"\\InprocServer32").c_str(), 0, KEY_READ, &server) !=
        ERROR_SUCCESS) {
      return 2;
    }
    // The result is kept so that the handle can be closed before the early return.
    bool same = ReadString(server, nullptr) == data;
    RegCloseKey(server);
    if (!same) return 3;
    HKEY clsid = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, WSTR("CLSID"), 0, KEY_READ, &clsid) != ERROR_SUCCESS) return 4;
    // Siblings add and remove keys during this walk, so names may shift between calls and are not
    // checked. Each call must either succeed or report the end of the list.
    for (DWORD index = 0;; ++index) {
      WCHAR name[MAX_PATH];
      DWORD chars = MAX_PATH;
      LSTATUS status = RegEnumKeyExW(clsid, index, name, &chars, nullptr, nullptr, nullptr, nullptr);
      if (status == ERROR_NO_MORE_ITEMS) break;
      if (status != ERROR_SUCCESS) return 5;
    }
    RegCloseKey(clsid);
    // The last round skips the removal: with 25 rounds, rounds 0 to 23 unregister and round 24
    // stays for the parent to find.
    if (round + 1 < rounds && !Unregister(own)) return 6;
  }
  return 0;
}

TEST(RegistryProcesses, ConcurrentRegistrationsLeaveAConsistentStore) {
  constexpr int kChildren = 4;
  constexpr int kRounds = 25;
  TempRegistry registry;
  ASSERT_EQ(CreateKey(WSTR("CLSID")), ERROR_SUCCESS);  // the children inherit an open store
  std::vector<pid_t> children;
  for (int c = 0; c < kChildren; ++c) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit runs no destructors, so a finished child does not delete the temporary folder under
    // its siblings, nor does it go on with the parent's part of the test.
    if (child == 0) _exit(RegisterInALoop(c, kRounds));
    children.push_back(child);
  }
  // The children run side by side; only the waiting is in turn, and each limit starts when that
  // child's wait begins.
  for (size_t c = 0; c < children.size(); ++c)
    EXPECT_EQ(WaitFor(children[c], std::chrono::seconds(120)), 0) << c;

  HKEY clsid = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, WSTR("CLSID"), 0, KEY_READ, &clsid), ERROR_SUCCESS);
  const std::size_t count = SubkeyNames(clsid).size();
  RegCloseKey(clsid);
  EXPECT_EQ(count, static_cast<std::size_t>(kChildren));
  for (int c = 0; c < kChildren; ++c) {
    std::u16string own = u"CLSID\\{Child" + Wide(std::to_string(c)) + u"}";
    // The data of the last round: child 3 leaves 30000 + 25 - 1 = "30024".
    std::u16string data = Wide(std::to_string(c * 10000 + kRounds - 1));
    HKEY server = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, (own + u"\\InprocServer32").c_str(), 0, KEY_READ, &server),
              ERROR_SUCCESS);
    EXPECT_EQ(ReadString(server, nullptr), data);
    EXPECT_EQ(ReadString(server, WSTR("ThreadingModel")), u"Both");
    RegCloseKey(server);
  }
}

// A child that rewrites a large value and a key tree until it is killed.
[[noreturn]] void WriteUntilKilled(int ready_fd) {
  std::vector<BYTE> block(64 * 1024);
  bool told = false;
  for (int round = 0; round < 1000000; ++round) {
    // All bytes of one write are equal and consecutive rounds differ, so a block mixed from two
    // neighbouring writes would hold two byte values.
    std::fill(block.begin(), block.end(), static_cast<BYTE>(round));
    HKEY key = nullptr;
    if (RegCreateKeyW(HKEY_CLASSES_ROOT, WSTR("Killed\\Tree"), &key) != ERROR_SUCCESS) _exit(1);
    if (RegSetValueExW(key, WSTR("Block"), 0, REG_BINARY, block.data(), static_cast<DWORD>(block.size())) !=
        ERROR_SUCCESS) {
      _exit(2);
    }
    RegCloseKey(key);
    if (CreateKey((u"Killed\\Tree\\K" + Wide(std::to_string(round % 7))).c_str()) != ERROR_SUCCESS) _exit(3);
    // Rounds 0 to 6 add K0 to K6, then round 6 deletes all seven, and so on. The kill can thus
    // fall into creation as well as deletion.
    if (round % 7 == 6) {
      for (int k = 0; k < 7; ++k)
        RegDeleteKeyW(HKEY_CLASSES_ROOT, (u"Killed\\Tree\\K" + Wide(std::to_string(k))).c_str());
    }
    // The byte is sent after one full round, so the key and its Block exist when the parent reads
    // it. It is sent once only: the parent then closes its end, and another write would raise
    // SIGPIPE.
    if (!told) {
      char byte = 1;
      if (write(ready_fd, &byte, 1) != 1) _exit(4);
      told = true;
    }
  }
  _exit(0);
}

// All attempts share one store, so the later ones also start from what an earlier kill left
// behind.
TEST(RegistryProcesses, KilledWriterLeavesTheOldOrTheNewState) {
  TempRegistry registry;
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(pipe_fds[0]);
      WriteUntilKilled(pipe_fds[1]);
    }
    // Without this close, the read below would block forever if the child exited before sending
    // its byte; now it returns 0 and the assertion fails.
    close(pipe_fds[1]);
    char byte = 0;
    ASSERT_EQ(read(pipe_fds[0], &byte, 1), 1);  // it has written at least once
    close(pipe_fds[0]);
    // Delays of 20, 50 and 80 ms let the kill hit different points of the child's loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 30 * attempt));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);

    // The file itself is sound.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(registry.path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    // SQLite answers with the single row "ok" when it finds no damage, and otherwise with rows
    // describing the problems.
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    // The statement goes first, since sqlite3_close refuses to close a connection that still has
    // one.
    sqlite3_finalize(check);
    sqlite3_close(db);

    // The value is one whole write, never a mixture of two.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, WSTR("Killed\\Tree"), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    // One byte of room beyond the expected size lets a value that is one byte too long be read and
    // then caught by the size check.
    std::vector<BYTE> block(64 * 1024 + 1);
    DWORD bytes = static_cast<DWORD>(block.size());
    ASSERT_EQ(RegQueryValueExW(key, WSTR("Block"), nullptr, nullptr, block.data(), &bytes), ERROR_SUCCESS);
    ASSERT_EQ(bytes, 64u * 1024);
    block.resize(bytes);
    EXPECT_EQ(std::count(block.begin(), block.end(), block[0]), static_cast<std::ptrdiff_t>(block.size()));
    // And the store takes changes again.
    EXPECT_EQ(WriteString(key, WSTR("After"), WSTR("yes")), ERROR_SUCCESS);
    RegCloseKey(key);
  }
}

// A process that registers and ends without closing the store (as every command does)
// leaves no log behind for the next process to read through at its start.
TEST(RegistryProcesses, WriterThatEndsWithoutClosingLeavesTheLogEmpty) {
  TempRegistry registry;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(Register(u"CLSID\\{Settled}", u"settled.so") ? 0 : 1);
  ASSERT_EQ(WaitFor(child, std::chrono::seconds(30)), 0);

  struct stat log {};
  if (stat((registry.path() + "-wal").c_str(), &log) == 0) {
    EXPECT_EQ(log.st_size, 0);
  }
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, WSTR("CLSID\\{Settled}\\InprocServer32"), 0, KEY_READ, &key),
            ERROR_SUCCESS);
  WCHAR path[64] = {};
  LONG bytes = sizeof(path);
  EXPECT_EQ(RegQueryValueW(key, nullptr, path, &bytes), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(path), u"settled.so");
  RegCloseKey(key);
}

}  // namespace
