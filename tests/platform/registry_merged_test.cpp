// HKEY_CLASSES_ROOT as the merged view of the machine's classes and the user's: where a
// key is read from, where a change through the view lands, what enumeration lists, and
// what a user who may not write the machine's store is told.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/registry_fixture.h"
#include "support/wide_text.h"

namespace {

using test_support::Wide;

// Two stores of the test's own: the user's (TempRegistry) and the machine's, in a folder
// below the test's that does not exist yet.
class MergedRegistry : public ::testing::Test {
 protected:
  MergedRegistry() {
    machine_ = user_.folder() + "/machine/registry.db";
    setenv(PLATFORM_MACHINE_REGISTRY_ENV, machine_.c_str(), 1);
  }
  ~MergedRegistry() override {
    RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
    unsetenv(PLATFORM_MACHINE_REGISTRY_ENV);
  }

  // "Software\Classes\<path>" below root (HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER), with
  // its default value set to text.
  static void Put(HKEY root, const std::u16string& path, const std::u16string& text) {
    ASSERT_EQ(RegSetValueW(root, (u"Software\\Classes\\" + path).c_str(), REG_SZ, text.c_str(), 0),
              ERROR_SUCCESS);
  }
  // The default value of a key, or "(none)" when the key is not there.
  static std::u16string Get(HKEY root, const std::u16string& path) {
    std::u16string full = root == HKEY_CLASSES_ROOT ? path : u"Software\\Classes\\" + path;
    WCHAR text[64];
    LONG bytes = sizeof text;
    if (RegQueryValueW(root, full.c_str(), text, &bytes) != ERROR_SUCCESS) return u"(none)";
    return text;
  }
  // The names of the subkeys of path as the view lists them.
  static std::vector<std::u16string> Subkeys(const std::u16string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    std::vector<std::u16string> names = SubkeyNames(key);
    RegCloseKey(key);
    return names;
  }
  void MachineReadOnly() {
    setenv(PLATFORM_MACHINE_REGISTRY_ENV, ("file:" + machine_ + "?mode=ro").c_str(), 1);
  }

  TempRegistry user_;    // the user's store (PLATFORM_REGISTRY_ENV)
  std::string machine_;  // the machine's store file (PLATFORM_MACHINE_REGISTRY_ENV)
};

TEST_F(MergedRegistry, TheUsersKeyWinsWhereBothHaveIt) {
  struct Case {
    const char16_t* key;
    const char16_t* machine;  // its default value in the machine's store, or null: no key
    const char16_t* user;     // in the user's
    const char16_t* seen;     // through HKEY_CLASSES_ROOT
  };
  const Case cases[] = {
      {u"MachineOnly", u"m", nullptr, u"m"},
      {u"UserOnly", nullptr, u"u", u"u"},
      {u"Both", u"m", u"u", u"u"},
      {u"Neither", nullptr, nullptr, u"(none)"},
  };
  for (const Case& c : cases) {
    if (c.machine != nullptr) Put(HKEY_LOCAL_MACHINE, c.key, c.machine);
    if (c.user != nullptr) Put(HKEY_CURRENT_USER, c.key, c.user);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key, c.key + std::char_traits<char16_t>::length(c.key)));
    EXPECT_EQ(Get(HKEY_CLASSES_ROOT, c.key), c.seen);
    // Each store's own view shows only its own key.
    EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, c.key), c.machine != nullptr ? c.machine : u"(none)");
    EXPECT_EQ(Get(HKEY_CURRENT_USER, c.key), c.user != nullptr ? c.user : u"(none)");
  }
  // The whole key is the user's: a value only the machine's key has is not seen.
  HKEY machine_key = nullptr, merged = nullptr;
  ASSERT_EQ(
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, WSTR("Software\\Classes\\Both"), 0, KEY_ALL_ACCESS, &machine_key),
      ERROR_SUCCESS);
  ASSERT_EQ(WriteString(machine_key, WSTR("OnlyHere"), WSTR("m")), ERROR_SUCCESS);
  RegCloseKey(machine_key);
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, WSTR("Both"), 0, KEY_READ, &merged), ERROR_SUCCESS);
  DWORD bytes = 0;
  EXPECT_EQ(RegQueryValueExW(merged, WSTR("OnlyHere"), nullptr, nullptr, nullptr, &bytes),
            ERROR_FILE_NOT_FOUND);
  RegCloseKey(merged);
}

TEST_F(MergedRegistry, EnumerationListsBothStoresSubkeysOnceInNameOrder) {
  Put(HKEY_LOCAL_MACHINE, u"CLSID\\{B}", u"m");
  Put(HKEY_LOCAL_MACHINE, u"CLSID\\{d}", u"m");
  Put(HKEY_CURRENT_USER, u"CLSID\\{a}", u"u");
  Put(HKEY_CURRENT_USER, u"CLSID\\{D}", u"u");  // the same key as the machine's {d}
  Put(HKEY_CURRENT_USER, u"CLSID\\{C}", u"u");
  EXPECT_EQ(Subkeys(u"CLSID"), (std::vector<std::u16string>{u"{a}", u"{B}", u"{C}", u"{D}"}));
  // A key below one that only the other store has is found through the view too.
  Put(HKEY_CURRENT_USER, u"CLSID\\{B}\\InprocServer32", u"lib");
  EXPECT_EQ(Subkeys(u"CLSID\\{B}"), std::vector<std::u16string>{u"InprocServer32"});
  EXPECT_EQ(Get(HKEY_CLASSES_ROOT, u"CLSID\\{B}\\InprocServer32"), u"lib");
  // An index past the end is the end.
  HKEY clsid = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, WSTR("CLSID"), 0, KEY_READ, &clsid), ERROR_SUCCESS);
  WCHAR name[MAX_PATH];
  DWORD chars = MAX_PATH;
  EXPECT_EQ(RegEnumKeyExW(clsid, 4, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  RegCloseKey(clsid);
}

TEST_F(MergedRegistry, ChangesThroughTheViewGoWhereWindowsSendsThem) {
  Put(HKEY_LOCAL_MACHINE, u"InMachine", u"m");
  Put(HKEY_LOCAL_MACHINE, u"InBoth", u"m");
  Put(HKEY_CURRENT_USER, u"InBoth", u"u");
  Put(HKEY_CURRENT_USER, u"InUser", u"u");
  struct Case {
    const char16_t* key;
    const char16_t* machine;  // the machine's default value afterwards
    const char16_t* user;     // the user's
  };
  // A value goes to the user's key where there is one, else to the machine's; a key that
  // neither store has is made in the machine's.
  const Case cases[] = {
      {u"InMachine", u"new", u"(none)"},
      {u"InBoth", u"m", u"new"},
      {u"InUser", u"(none)", u"new"},
      {u"InNeither", u"new", u"(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key, c.key + std::char_traits<char16_t>::length(c.key)));
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, c.key, &key), ERROR_SUCCESS);
    ASSERT_EQ(WriteString(key, nullptr, u"new"), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, c.key), c.machine);
    EXPECT_EQ(Get(HKEY_CURRENT_USER, c.key), c.user);
    EXPECT_EQ(Get(HKEY_CLASSES_ROOT, c.key), u"new");
  }
}

TEST_F(MergedRegistry, DeletingThroughTheViewTakesTheUsersKeyFirst) {
  Put(HKEY_LOCAL_MACHINE, u"CLSID\\{X}\\InprocServer32", u"machine");
  Put(HKEY_CURRENT_USER, u"CLSID\\{X}\\InprocServer32", u"user");
  EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, WSTR("CLSID\\{X}")), ERROR_SUCCESS);
  EXPECT_EQ(Get(HKEY_CURRENT_USER, u"CLSID\\{X}"), u"(none)");
  EXPECT_EQ(Get(HKEY_CLASSES_ROOT, u"CLSID\\{X}\\InprocServer32"), u"machine");  // shows through
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, WSTR("CLSID\\{X}\\InprocServer32")), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, WSTR("CLSID\\{X}")), ERROR_SUCCESS);
  EXPECT_FALSE(KeyExists(WSTR("CLSID\\{X}")));
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, WSTR("CLSID\\{X}")), ERROR_FILE_NOT_FOUND);
  // The classes' root of a store is never deleted.
  EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, WSTR("Software\\Classes")), ERROR_ACCESS_DENIED);
}

TEST_F(MergedRegistry, AUserWhoMayNotWriteTheMachinesStoreIsToldSoAndKeepsReading) {
  Put(HKEY_LOCAL_MACHINE, u"Shared", u"m");
  MachineReadOnly();
  EXPECT_EQ(Get(HKEY_CLASSES_ROOT, u"Shared"), u"m");
  HKEY key = nullptr;
  const LSTATUS changes[] = {
      RegCreateKeyW(HKEY_LOCAL_MACHINE, WSTR("Software\\Classes"), &key),
      RegCreateKeyW(HKEY_CLASSES_ROOT, WSTR("New"), &key),                    // new keys go to the machine's
      RegSetValueW(HKEY_CLASSES_ROOT, WSTR("Shared"), REG_SZ, WSTR("x"), 0),  // its key is the machine's
      RegDeleteKeyW(HKEY_CLASSES_ROOT, WSTR("Shared")),
  };
  for (LSTATUS status : changes) EXPECT_EQ(status, ERROR_ACCESS_DENIED);
  EXPECT_EQ(Get(HKEY_CLASSES_ROOT, u"Shared"), u"m");
  // The user's own classes still take changes, and win over the machine's.
  Put(HKEY_CURRENT_USER, u"Shared", u"mine");
  EXPECT_EQ(Get(HKEY_CLASSES_ROOT, u"Shared"), u"mine");
}

TEST_F(MergedRegistry, ReadingDoesNotMakeTheMachinesStoreAndTheFirstChangeMakesItReadableByAll) {
  EXPECT_FALSE(KeyExists(WSTR("Anything")));
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, WSTR("Software\\Classes"), 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_FALSE(std::filesystem::exists(machine_));
  mode_t old_mask = umask(077);  // as a root shell with a strict mask
  Put(HKEY_LOCAL_MACHINE, u"Anything", u"m");
  umask(old_mask);
  struct stat file {
  }, folder{};
  ASSERT_EQ(stat(machine_.c_str(), &file), 0);
  ASSERT_EQ(stat(std::filesystem::path(machine_).parent_path().c_str(), &folder), 0);
  EXPECT_EQ(file.st_mode & 0777, 0644u);
  EXPECT_EQ(folder.st_mode & 0777, 0755u);
  EXPECT_EQ(Get(HKEY_CLASSES_ROOT, u"Anything"), u"m");
}

TEST_F(MergedRegistry, OnlyTheClassesAreKeptBelowTheMachineAndTheUser) {
  HKEY key = nullptr;
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    EXPECT_EQ(RegOpenKeyExW(root, WSTR("Software"), 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(root, WSTR("System\\Classes"), 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCreateKeyW(root, WSTR("System\\X"), &key), ERROR_ACCESS_DENIED);
  }
  // Case does not matter in the prefix either.
  EXPECT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, WSTR("SOFTWARE\\classes\\K"), &key), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(Get(HKEY_CLASSES_ROOT, u"K"), u"");
}

TEST_F(MergedRegistry, OverridingTheClassesRootSendsEveryChangeToThatStore) {
  Put(HKEY_LOCAL_MACHINE, u"CLSID\\{X}", u"machine");
  HKEY classes = nullptr;
  ASSERT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, WSTR("Software\\Classes"), &classes), ERROR_SUCCESS);
  ASSERT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, classes), ERROR_SUCCESS);
  RegCloseKey(classes);  // the mapping keeps its own
  // As a registration of one's own does it: the machine's key is neither seen nor touched.
  EXPECT_EQ(Get(HKEY_CLASSES_ROOT, u"CLSID\\{X}"), u"(none)");
  ASSERT_EQ(RegSetValueW(HKEY_CLASSES_ROOT, WSTR("CLSID\\{X}"), REG_SZ, WSTR("user"), 0), ERROR_SUCCESS);
  EXPECT_EQ(Get(HKEY_CURRENT_USER, u"CLSID\\{X}"), u"user");
  EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, u"CLSID\\{X}"), u"machine");
  ASSERT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(Get(HKEY_CLASSES_ROOT, u"CLSID\\{X}"), u"user");
  EXPECT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr), ERROR_INVALID_HANDLE);
}

// Readers in other processes, who may only read the machine's store, while its writer
// replaces a registration again and again: each sees the old one or the new one, whole.
TEST_F(MergedRegistry, ReadersOfTheMachinesStoreSeeWholeRegistrationsWhileItIsWritten) {
  constexpr int kRounds = 200;
  constexpr int kReaders = 3;
  Put(HKEY_LOCAL_MACHINE, u"CLSID\\{R}\\InprocServer32", u"0");
  ASSERT_EQ(RegSetValueW(HKEY_LOCAL_MACHINE, WSTR("Software\\Classes\\CLSID\\{R}"), REG_SZ, WSTR("0"), 0),
            ERROR_SUCCESS);
  std::vector<pid_t> readers;
  for (int r = 0; r < kReaders; ++r) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      MachineReadOnly();
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      for (;;) {
        std::u16string top = Get(HKEY_CLASSES_ROOT, u"CLSID\\{R}");
        std::u16string server = Get(HKEY_CLASSES_ROOT, u"CLSID\\{R}\\InprocServer32");
        // The writer changes the server first, then the top, each round in one change.
        if (top == u"(none)" || server == u"(none)") _exit(1);
        if (top == Wide(std::to_string(kRounds))) _exit(0);
        if (std::chrono::steady_clock::now() > deadline) _exit(2);
        int t = std::stoi(std::string(top.begin(), top.end()));
        int s = std::stoi(std::string(server.begin(), server.end()));
        if (s < t) _exit(3);
      }
    }
    readers.push_back(child);
  }
  for (int round = 1; round <= kRounds; ++round) {
    std::u16string text = Wide(std::to_string(round));
    Put(HKEY_LOCAL_MACHINE, u"CLSID\\{R}\\InprocServer32", text);
    Put(HKEY_LOCAL_MACHINE, u"CLSID\\{R}", text);
  }
  for (pid_t child : readers) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

}  // namespace
