// The registry store: keys and values under HKEY_CLASSES_ROOT, with Win32's results.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/registry_fixture.h"

namespace {

// Drives the Win32 registry calls against a store kept in a temporary file and checks both the
// status codes and the data they give back. Test bodies built on the fixture get a fresh
// registry_, so they start from an empty store and can reuse key names such as K. Most of them
// create keys through HKEY_CLASSES_ROOT, act on the returned handles, then look again through a
// second call or handle. Later tests move the process between stores, or between writable and
// read-only use of one file, to pin what happens to open handles. The default path test stands
// apart: it changes the process environment and has to put it back.
class RegistryTest : public ::testing::Test {
 protected:
  TempRegistry registry_;
};

TEST_F(RegistryTest, CreatesNestedKeysAndOpensThemWithoutRegardToCase) {
  HKEY created = nullptr;
  // None of the three components exists yet, so this one call also has to make the parents CLSID
  // and {Abc}.
  ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, WSTR("CLSID\\{Abc}\\InprocServer32"), &created), ERROR_SUCCESS);
  ASSERT_EQ(WriteString(created, WSTR("ThreadingModel"), WSTR("Both")), ERROR_SUCCESS);
  ASSERT_EQ(RegCloseKey(created), ERROR_SUCCESS);

  HKEY opened = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, WSTR("clsid\\{ABC}\\inprocserver32"), 0, KEY_READ, &opened),
            ERROR_SUCCESS);
  EXPECT_EQ(ReadString(opened, WSTR("threadingmodel")), u"Both");
  RegCloseKey(opened);

  // Creating an existing key opens it; the first spelling stays.
  ASSERT_EQ(CreateKey(WSTR("CLSID\\{ABC}")), ERROR_SUCCESS);
  HKEY clsid = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, WSTR("CLSID"), 0, KEY_READ, &clsid), ERROR_SUCCESS);
  // A single entry also shows that the differently cased path did not add a second key beside the
  // first.
  EXPECT_EQ(SubkeyNames(clsid), std::vector<std::u16string>{u"{Abc}"});
  RegCloseKey(clsid);
}

// All values are written before any is read, so a value that overwrote or shortened another would
// show in the second loop.
TEST_F(RegistryTest, ValuesKeepTheirTypeAndBytes) {
  struct Case {
    const WCHAR* name;
    DWORD type;
    // Raw bytes rather than a string, so that a REG_SZ without a terminator or an empty value can
    // be stored exactly as given.
    std::vector<BYTE> data;
  };
  const Case cases[] = {
      {WSTR(""), REG_SZ, {'a', 0, 0, 0}},  // the default value
      {WSTR("Number"), REG_DWORD, {1, 2, 3, 4}}, {WSTR("Blob"), REG_BINARY, {0, 0xFF, 0, 0x7F, 9}},
      {WSTR("Empty"), REG_BINARY, {}},           {WSTR("NoTerminator"), REG_SZ, {'x', 0}},
  };
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, WSTR("Values"), &key), ERROR_SUCCESS);
  for (const Case& c : cases) {
    // For the value named Empty, data() may be null with a size of 0, which must succeed. Null
    // data with a nonzero size is refused, as FailuresGiveTheWin32Codes checks.
    ASSERT_EQ(RegSetValueExW(key, c.name, 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size())),
              ERROR_SUCCESS);
  }
  for (const Case& c : cases) {
    // The names are plain ASCII, so narrowing each char16_t to a char loses nothing.
    SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
    DWORD type = 0, bytes = 0;
    // A null data pointer with a size pointer asks only for the type and the byte count.
    ASSERT_EQ(RegQueryValueExW(key, c.name, nullptr, &type, nullptr, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    ASSERT_EQ(bytes, c.data.size());
    // The extra byte keeps data() non-null when the value is empty, so the next call is a real
    // read and not another size query. The 0xCC fill makes bytes that were never written stand
    // out.
    std::vector<BYTE> read(bytes + 1, 0xCC);
    ASSERT_EQ(RegQueryValueExW(key, c.name, nullptr, nullptr, read.data(), &bytes), ERROR_SUCCESS);
    read.resize(bytes);
    EXPECT_EQ(read, c.data);
  }
  // A null name is the default value too.
  EXPECT_EQ(ReadString(key, nullptr), u"a");
  RegCloseKey(key);
}

TEST_F(RegistryTest, OverwritingAValueReplacesTypeAndData) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, WSTR("K"), &key), ERROR_SUCCESS);
  ASSERT_EQ(WriteString(key, WSTR("V"), WSTR("a rather long first value")), ERROR_SUCCESS);
  DWORD number = 7;
  // Written as v and read back as V: value names ignore case, so this has to replace the text, not
  // add a second value.
  ASSERT_EQ(RegSetValueExW(key, WSTR("v"), 0, REG_DWORD, reinterpret_cast<BYTE*>(&number), 4), ERROR_SUCCESS);
  // The buffer holds just 4 bytes. Had the 52 bytes of the first text survived (25 characters and
  // a terminator), the query would give ERROR_MORE_DATA.
  DWORD type = 0, read = 0, bytes = sizeof read;
  ASSERT_EQ(RegQueryValueExW(key, WSTR("V"), nullptr, &type, reinterpret_cast<BYTE*>(&read), &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(bytes, 4u);
  EXPECT_EQ(read, 7u);
  RegCloseKey(key);
}

TEST_F(RegistryTest, ShortBufferGivesMoreDataAndTheSizeNeeded) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, WSTR("K"), &key), ERROR_SUCCESS);
  ASSERT_EQ(WriteString(key, WSTR("V"), WSTR("Both")), ERROR_SUCCESS);
  // One byte short: "Both" takes (4 + 1) * 2 = 10 bytes with its terminator.
  BYTE buffer[9];
  DWORD type = 0, bytes = sizeof buffer;
  EXPECT_EQ(RegQueryValueExW(key, WSTR("V"), nullptr, &type, buffer, &bytes), ERROR_MORE_DATA);
  EXPECT_EQ(bytes, 10u);
  // The type is filled in even though the data did not fit.
  EXPECT_EQ(type, REG_SZ);
  bytes = 10;
  BYTE exact[10];
  EXPECT_EQ(RegQueryValueExW(key, WSTR("V"), nullptr, nullptr, exact, &bytes), ERROR_SUCCESS);
  EXPECT_EQ(bytes, 10u);
  RegCloseKey(key);
}

TEST_F(RegistryTest, DefaultValueThroughTheSubkeyForms) {
  // RegSetValueW creates the subkey and measures the string itself.
  ASSERT_EQ(RegSetValueW(HKEY_CLASSES_ROOT, WSTR("A\\B"), REG_SZ, WSTR("Friendly"), 0), ERROR_SUCCESS);
  WCHAR text[16];
  // The size is in bytes, not characters: 16 WCHARs give 32.
  LONG bytes = sizeof text;
  ASSERT_EQ(RegQueryValueW(HKEY_CLASSES_ROOT, WSTR("a\\b"), text, &bytes), ERROR_SUCCESS);
  // Eight characters and the terminator, 9 * 2 = 18 bytes.
  EXPECT_EQ(bytes, 18);
  EXPECT_EQ(std::u16string(text), u"Friendly");

  // Room for one character and a terminator. The call replaces this with the size needed, which is
  // why bytes is set again before each query.
  bytes = 4;
  EXPECT_EQ(RegQueryValueW(HKEY_CLASSES_ROOT, WSTR("A\\B"), text, &bytes), ERROR_MORE_DATA);
  EXPECT_EQ(bytes, 18);

  // A key without a default value reads as the empty string; a missing key does not.
  bytes = sizeof text;
  ASSERT_EQ(RegQueryValueW(HKEY_CLASSES_ROOT, WSTR("A"), text, &bytes), ERROR_SUCCESS);
  // Just the terminator. A exists only because creating A\B made it as a parent, so nothing ever
  // set its default value.
  EXPECT_EQ(bytes, 2);
  EXPECT_EQ(text[0], 0);
  bytes = sizeof text;
  EXPECT_EQ(RegQueryValueW(HKEY_CLASSES_ROOT, WSTR("A\\Missing"), text, &bytes), ERROR_FILE_NOT_FOUND);

  // This form takes REG_SZ alone, even on a key that exists.
  EXPECT_EQ(RegSetValueW(HKEY_CLASSES_ROOT, WSTR("A"), REG_DWORD, WSTR("x"), 0), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, FailuresGiveTheWin32Codes) {
  ASSERT_EQ(CreateKey(WSTR("Present")), ERROR_SUCCESS);
  HKEY present = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, WSTR("Present"), 0, KEY_ALL_ACCESS, &present), ERROR_SUCCESS);
  // A second handle on the same key. Closing it must leave present usable, since the table below
  // relies on both states.
  HKEY closed = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, WSTR("Present"), 0, KEY_ALL_ACCESS, &closed), ERROR_SUCCESS);
  ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
  auto* garbage = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x1234));
  // Shared by the failing opens and creates below; it must still be null at the end, as a failed
  // call hands out no handle.
  HKEY out = nullptr;
  BYTE data[4];
  DWORD bytes = sizeof data;
  WCHAR name[8];
  DWORD chars = 8;

  struct Case {
    const char* what;
    LSTATUS status;
    LSTATUS expected;
  };
  // The calls run while this array is being initialised, in the order listed, so every handle they
  // use has to be ready before this point. Present has no subkeys, so index 0 is already past the
  // end of its enumeration.
  const Case cases[] = {
      {"open missing", RegOpenKeyExW(HKEY_CLASSES_ROOT, WSTR("Absent"), 0, KEY_READ, &out),
       ERROR_FILE_NOT_FOUND},
      {"open missing deeper", RegOpenKeyExW(present, WSTR("A\\B"), 0, KEY_READ, &out), ERROR_FILE_NOT_FOUND},
      {"query missing value", RegQueryValueExW(present, WSTR("V"), nullptr, nullptr, data, &bytes),
       ERROR_FILE_NOT_FOUND},
      {"delete missing value", RegDeleteValueW(present, WSTR("V")), ERROR_FILE_NOT_FOUND},
      {"delete missing key", RegDeleteKeyW(HKEY_CLASSES_ROOT, WSTR("Absent")), ERROR_FILE_NOT_FOUND},
      {"enumerate past the end", RegEnumKeyExW(present, 0, name, &chars, nullptr, nullptr, nullptr, nullptr),
       ERROR_NO_MORE_ITEMS},
      {"garbage handle", RegOpenKeyExW(garbage, nullptr, 0, KEY_READ, &out), ERROR_INVALID_HANDLE},
      {"closed handle", WriteString(closed, WSTR("V"), WSTR("x")), ERROR_INVALID_HANDLE},
      {"close twice", RegCloseKey(closed), ERROR_INVALID_HANDLE},
      {"null handle", RegCloseKey(nullptr), ERROR_INVALID_HANDLE},
      {"null result", RegCreateKeyW(HKEY_CLASSES_ROOT, WSTR("X"), nullptr), ERROR_INVALID_PARAMETER},
      {"leading backslash", RegCreateKeyW(HKEY_CLASSES_ROOT, WSTR("\\X"), &out), ERROR_BAD_PATHNAME},
      {"empty component", RegOpenKeyExW(HKEY_CLASSES_ROOT, WSTR("A\\\\B"), 0, KEY_READ, &out),
       ERROR_BAD_PATHNAME},
      {"data without size", RegQueryValueExW(present, WSTR(""), nullptr, nullptr, data, nullptr),
       ERROR_INVALID_PARAMETER},
      {"null data with a size", RegSetValueExW(present, WSTR("V"), 0, REG_BINARY, nullptr, 4),
       ERROR_NOACCESS},
      {"delete the root", RegDeleteKeyW(HKEY_CLASSES_ROOT, WSTR("")), ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) EXPECT_EQ(c.status, c.expected) << c.what;
  EXPECT_EQ(out, nullptr);
  RegCloseKey(present);
}

TEST_F(RegistryTest, KeyNamesLongerThan255CharactersAreRefused) {
  // The two lengths sit on either side of the limit, which applies to a single path component.
  std::u16string longest(255, u'k'), too_long(256, u'k');
  EXPECT_EQ(CreateKey(longest.c_str()), ERROR_SUCCESS);
  EXPECT_EQ(CreateKey(too_long.c_str()), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, EnumerationIsInNameOrderAndReportsShortBuffers) {
  // Created out of order and in mixed case, so neither creation order nor plain code unit order
  // passes. The latter would give Alpha, Beta2, beta, gamma.
  for (const WCHAR* name : {WSTR("K\\beta"), WSTR("K\\Alpha"), WSTR("K\\gamma"), WSTR("K\\Beta2")}) {
    ASSERT_EQ(CreateKey(name), ERROR_SUCCESS);
  }
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, WSTR("K"), 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(SubkeyNames(key), (std::vector<std::u16string>{u"Alpha", u"beta", u"Beta2", u"gamma"}));

  WCHAR name[6];
  DWORD chars = 5;  // "Alpha" needs 6 with its terminator
  EXPECT_EQ(RegEnumKeyExW(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  // The count goes in as room including the terminator and comes out as the length without it: 6
  // in, 5 out.
  chars = 6;
  // Starts as x so that the check below can tell an emptied class name from an untouched one.
  WCHAR class_name[4] = {u'x'};
  DWORD class_chars = 4;
  FILETIME written{};
  ASSERT_EQ(RegEnumKeyExW(key, 0, name, &chars, nullptr, class_name, &class_chars, &written), ERROR_SUCCESS);
  EXPECT_EQ(chars, 5u);
  EXPECT_EQ(class_chars, 0u);
  EXPECT_EQ(class_name[0], 0);
  // After 2020-01-01 in FILETIME units: the time is recorded, not left at zero.
  ULONGLONG when = (static_cast<ULONGLONG>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
  // FILETIME counts 100 ns steps from 1601, so the bound is 13,222,310,400 seconds times
  // 10,000,000.
  EXPECT_GT(when, 132223104000000000ULL);
  RegCloseKey(key);
}

TEST_F(RegistryTest, DeleteRefusesAKeyWithSubkeys) {
  ASSERT_EQ(CreateKey(WSTR("Parent\\Child")), ERROR_SUCCESS);
  // The refusal must leave the whole tree as it was; the parent can go only after its child has
  // been deleted.
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, WSTR("Parent")), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(KeyExists(WSTR("Parent\\Child")));
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, WSTR("PARENT\\child")), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, WSTR("Parent")), ERROR_SUCCESS);
  EXPECT_FALSE(KeyExists(WSTR("Parent")));
}

TEST_F(RegistryTest, DeletedKeyTakesItsValuesAndItsOpenHandlesReportIt) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, WSTR("Gone"), &key), ERROR_SUCCESS);
  ASSERT_EQ(WriteString(key, WSTR("V"), WSTR("x")), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, WSTR("Gone")), ERROR_SUCCESS);
  DWORD bytes = 0;
  // The handle is still known, so the error is ERROR_KEY_DELETED and not ERROR_INVALID_HANDLE.
  EXPECT_EQ(RegQueryValueExW(key, WSTR("V"), nullptr, nullptr, nullptr, &bytes), ERROR_KEY_DELETED);
  EXPECT_EQ(WriteString(key, WSTR("V"), WSTR("y")), ERROR_KEY_DELETED);
  HKEY child = nullptr;
  EXPECT_EQ(RegCreateKeyW(key, WSTR("Child"), &child), ERROR_KEY_DELETED);
  // A handle to a deleted key still has to be closed, and closing it succeeds.
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

  // A new key of the same name starts empty.
  ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, WSTR("Gone"), &key), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExW(key, WSTR("V"), nullptr, nullptr, nullptr, &bytes), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

// Rights belong to the handle, not the key: three handles on the same key allow different calls.
TEST_F(RegistryTest, HandlesOnlyAllowWhatTheyWereOpenedFor) {
  ASSERT_EQ(CreateKey(WSTR("Rights")), ERROR_SUCCESS);
  HKEY reader = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, WSTR("Rights"), 0, KEY_READ, &reader), ERROR_SUCCESS);
  EXPECT_EQ(WriteString(reader, WSTR("V"), WSTR("x")), ERROR_ACCESS_DENIED);
  HKEY child = nullptr;
  EXPECT_EQ(RegCreateKeyW(reader, WSTR("Child"), &child), ERROR_ACCESS_DENIED);
  RegCloseKey(reader);

  HKEY writer = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, WSTR("Rights"), 0, KEY_SET_VALUE, &writer), ERROR_SUCCESS);
  EXPECT_EQ(WriteString(writer, WSTR("V"), WSTR("x")), ERROR_SUCCESS);
  DWORD bytes = 0;
  // KEY_SET_VALUE carries no right to query, not even for the value this handle has just written.
  EXPECT_EQ(RegQueryValueExW(writer, WSTR("V"), nullptr, nullptr, nullptr, &bytes), ERROR_ACCESS_DENIED);
  RegCloseKey(writer);

  HKEY any = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, WSTR("Rights"), 0, MAXIMUM_ALLOWED, &any), ERROR_SUCCESS);
  EXPECT_EQ(WriteString(any, WSTR("V"), WSTR("y")), ERROR_SUCCESS);
  EXPECT_EQ(ReadString(any, WSTR("V")), u"y");
  RegCloseKey(any);
}

TEST_F(RegistryTest, NamesOutsideAsciiKeepTheirTextAndFoldTheirCase) {
  // Cyrillic in both cases, and a lone surrogate that must come back unchanged.
  const std::u16string lower = u"\u043a\u043b\u044e\u0447", upper = u"\u041a\u041b\u042e\u0427";
  const std::u16string odd = std::u16string(u"x") + char16_t(0xD800) + u"y";
  ASSERT_EQ(CreateKey(lower.c_str()), ERROR_SUCCESS);
  ASSERT_EQ(CreateKey(odd.c_str()), ERROR_SUCCESS);
  EXPECT_TRUE(KeyExists(upper.c_str()));
  // Two different lone surrogates must stay different names. A conversion that turned both into
  // one replacement character would find the key here.
  EXPECT_FALSE(KeyExists(u"x\xD801y"));
  // The name starting with x sorts before the Cyrillic one although it was created second.
  EXPECT_EQ(SubkeyNames(HKEY_CLASSES_ROOT), (std::vector<std::u16string>{odd, lower}));
}

TEST_F(RegistryTest, ReadOnlyStoreReadsButRefusesEveryChange) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, WSTR("Kept\\Child"), &key), ERROR_SUCCESS);
  ASSERT_EQ(WriteString(key, WSTR("V"), WSTR("old")), ERROR_SUCCESS);
  RegCloseKey(key);

  registry_.UseReadOnly();
  // On a read-only store MAXIMUM_ALLOWED still opens the key, but the handle gets no right to
  // change it.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, WSTR("Kept\\Child"), 0, MAXIMUM_ALLOWED, &key), ERROR_SUCCESS);
  EXPECT_EQ(ReadString(key, WSTR("V")), u"old");
  HKEY out = nullptr;
  // Creating Kept is refused although the key exists and would merely be opened, because
  // RegCreateKeyW counts as a change here.
  const LSTATUS changes[] = {
      WriteString(key, WSTR("V"), WSTR("new")),
      RegDeleteValueW(key, WSTR("V")),
      RegCreateKeyW(HKEY_CLASSES_ROOT, WSTR("New"), &out),
      RegCreateKeyW(HKEY_CLASSES_ROOT, WSTR("Kept"), &out),
      RegSetValueW(HKEY_CLASSES_ROOT, WSTR("Kept"), REG_SZ, WSTR("x"), 0),
      RegDeleteKeyW(HKEY_CLASSES_ROOT, WSTR("Kept\\Child")),
  };
  for (LSTATUS status : changes) EXPECT_EQ(status, ERROR_ACCESS_DENIED);
  RegCloseKey(key);

  registry_.UseWritable();
  // Looks again through the writable store, to show that the refused delete and create left no
  // trace in the file.
  EXPECT_TRUE(KeyExists(WSTR("Kept\\Child")));
  EXPECT_FALSE(KeyExists(WSTR("New")));
}

TEST_F(RegistryTest, ReadOnlyFileWithoutTablesIsAnEmptyStore) {
  // Opening for writing and closing at once leaves a file of zero length. That differs from a
  // missing file, which gives ERROR_CANTOPEN in the next test.
  std::FILE* file = std::fopen(registry_.path().c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  registry_.UseReadOnly();
  EXPECT_FALSE(KeyExists(WSTR("Anything")));
  EXPECT_EQ(CreateKey(WSTR("Anything")), ERROR_ACCESS_DENIED);
}

TEST_F(RegistryTest, StoreThatCannotBeOpenedFailsEveryCall) {
  registry_.UseReadOnly();  // read-only, and the file does not exist
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, WSTR("Anything"), 0, KEY_READ, &key), ERROR_CANTOPEN);
  EXPECT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, WSTR("Anything"), &key), ERROR_CANTOPEN);
  // The failure does not stick: once the store can be opened, the next call works.
  registry_.UseWritable();
  EXPECT_EQ(CreateKey(WSTR("Anything")), ERROR_SUCCESS);
}

TEST_F(RegistryTest, SwitchingStoresInvalidatesOldHandlesAndKeepsTheData) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, WSTR("First"), &key), ERROR_SUCCESS);
  {
    // Constructing a second TempRegistry makes its store the current one, so First is out of sight
    // while the handle key still refers to the store left behind.
    TempRegistry other;
    EXPECT_FALSE(KeyExists(WSTR("First")));
    EXPECT_EQ(WriteString(key, WSTR("V"), WSTR("x")), ERROR_INVALID_HANDLE);
    ASSERT_EQ(CreateKey(WSTR("Second")), ERROR_SUCCESS);
    registry_.UseWritable();
    EXPECT_TRUE(KeyExists(WSTR("First")));
    EXPECT_FALSE(KeyExists(WSTR("Second")));
  }
  // Closing succeeds even though writing through the same handle was refused after the switch.
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

// A store that a process has only read is open for reading alone: the first change
// reopens it for writing, and the keys opened meanwhile go on working.
TEST_F(RegistryTest, FirstChangeAfterReadingWritesThroughKeysOpenedWhileReading) {
  ASSERT_EQ(CreateKey(WSTR("Kept")), ERROR_SUCCESS);
  {
    TempRegistry other;  // the process moves away and back: the file is opened anew
    registry_.UseWritable();
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, WSTR("Kept"), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    // The value was never written, and ReadString gives an empty string for it. Reading before the
    // write keeps the store in its read state up to the next line.
    EXPECT_EQ(ReadString(key, WSTR("V")), u"");
    EXPECT_EQ(WriteString(key, WSTR("V"), WSTR("written")), ERROR_SUCCESS);
    EXPECT_EQ(ReadString(key, WSTR("V")), u"written");
    HKEY child = nullptr;
    // The same handle must also serve as a parent after the reopening, not just take values.
    EXPECT_EQ(RegCreateKeyW(key, WSTR("Child"), &child), ERROR_SUCCESS);
    RegCloseKey(child);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  }
  registry_.UseWritable();
  EXPECT_TRUE(KeyExists(WSTR("Kept\\Child")));
}

TEST_F(RegistryTest, ReplacedFileIsNoticed) {
  ASSERT_EQ(CreateKey(WSTR("Old")), ERROR_SUCCESS);
  // The two suffixes are those of SQLite's write-ahead log files, which belong to the database and
  // go with it. Removing a name that does not exist is no error here.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(registry_.path() + suffix);
  // Nothing tells the store about the removal; this lookup has to notice it by itself.
  EXPECT_FALSE(KeyExists(WSTR("Old")));
  ASSERT_EQ(CreateKey(WSTR("New")), ERROR_SUCCESS);
  EXPECT_TRUE(std::filesystem::exists(registry_.path()));
}

// Without the variable the user's store is below XDG_DATA_HOME or else HOME.
TEST(RegistryDefaultPath, FollowsTheUsersDataFolder) {
  TempRegistry scratch;  // only for its folder
  struct Case {
    const char* data_home;  // null: unset
    const char* expected;   // below the scratch folder
  };
  const Case cases[] = {
      {"/xdg", "/xdg/inetsource/registry.db"},
      {nullptr, "/home/.local/share/inetsource/registry.db"},
      {"relative", "/home/.local/share/inetsource/registry.db"},  // not absolute: ignored
  };
  // Copied into strings because the pointers from getenv may not outlive the setenv calls below.
  // After that saved_data is only compared with null, to tell an unset variable from an empty one.
  std::string saved_home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  const char* saved_data = std::getenv("XDG_DATA_HOME");
  std::string saved_data_home = saved_data != nullptr ? saved_data : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    setenv("HOME", (scratch.folder() + "/home").c_str(), 1);
    if (c.data_home == nullptr) {
      unsetenv("XDG_DATA_HOME");
    } else {
      // Absolute values are moved below the scratch folder, while the relative one is passed
      // unchanged, since being relative is what the case tests.
      setenv("XDG_DATA_HOME", c.data_home[0] == '/' ? (scratch.folder() + c.data_home).c_str() : c.data_home,
             1);
    }
    unsetenv(PLATFORM_REGISTRY_ENV);
    // The machine's store of the test's own: the default one is the machine's.
    setenv(PLATFORM_MACHINE_REGISTRY_ENV, (scratch.folder() + "/machine.db").c_str(), 1);
    HKEY key = nullptr;
    // Writing under Software\Classes of the current user makes the process create the user's store
    // at its default path.
    EXPECT_EQ(RegCreateKeyW(HKEY_CURRENT_USER, WSTR("Software\\Classes\\Here"), &key), ERROR_SUCCESS);
    RegCloseKey(key);
    unsetenv(PLATFORM_MACHINE_REGISTRY_ENV);
    setenv(PLATFORM_REGISTRY_ENV, scratch.path().c_str(), 1);  // leave the default file before deleting it
    EXPECT_FALSE(KeyExists(WSTR("Here")));
    EXPECT_TRUE(std::filesystem::exists(scratch.folder() + c.expected));
    // The second and third cases expect the same path, so a file left by one would let the next
    // pass without creating anything.
    std::filesystem::remove_all(scratch.folder() + "/home");
    std::filesystem::remove_all(scratch.folder() + "/xdg");
  }
  setenv("HOME", saved_home.c_str(), 1);
  if (saved_data != nullptr) {
    setenv("XDG_DATA_HOME", saved_data_home.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
}

}  // namespace
