// RegDeleteTreeW on the Linux registry, which unregistering uses to remove a class's keys
// in one change: what it removes, what it keeps, and what it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/registry_fixture.h"

namespace registration_test {
namespace {

class DeleteTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A tree with values at every level, and a sibling whose name starts the same.
    for (LPCWSTR path : {WSTR("Tree\\A\\A1"), WSTR("Tree\\A\\A2"), WSTR("Tree\\B"), WSTR("TreeSibling")}) {
      ASSERT_EQ(CreateKey(path), ERROR_SUCCESS);
    }
    for (LPCWSTR path : {WSTR("Tree"), WSTR("Tree\\A"), WSTR("Tree\\A\\A1"), WSTR("TreeSibling")}) {
      HKEY key = nullptr;
      ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
      ASSERT_EQ(WriteString(key, WSTR("Value"), u"x"), ERROR_SUCCESS);
      RegCloseKey(key);
    }
  }

  TempRegistry registry_;
};

TEST_F(DeleteTreeTest, SubkeyGoesWithEverythingBelowIt) {
  HKEY a1 = nullptr;  // open while its tree is deleted
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, WSTR("Tree\\A\\A1"), 0, KEY_READ, &a1), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, WSTR("tree")), ERROR_SUCCESS);  // names ignore case
  for (LPCWSTR gone :
       {WSTR("Tree"), WSTR("Tree\\A"), WSTR("Tree\\A\\A1"), WSTR("Tree\\A\\A2"), WSTR("Tree\\B")}) {
    EXPECT_FALSE(KeyExists(gone));
  }
  EXPECT_TRUE(KeyExists(WSTR("TreeSibling")));
  HKEY sibling = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, WSTR("TreeSibling"), 0, KEY_READ, &sibling), ERROR_SUCCESS);
  EXPECT_EQ(ReadString(sibling, WSTR("Value")), u"x");
  RegCloseKey(sibling);
  DWORD bytes = 0;
  EXPECT_EQ(RegQueryValueExW(a1, WSTR("Value"), nullptr, nullptr, nullptr, &bytes), ERROR_KEY_DELETED);
  RegCloseKey(a1);
  // Created again, the key is a new one, with nothing of the old tree.
  ASSERT_EQ(CreateKey(WSTR("Tree\\A")), ERROR_SUCCESS);
  EXPECT_FALSE(KeyExists(WSTR("Tree\\A\\A1")));
}

TEST_F(DeleteTreeTest, WithoutSubkeyTheKeyStaysEmpty) {
  for (LPCWSTR subkey : {static_cast<LPCWSTR>(nullptr), WSTR("")}) {
    SCOPED_TRACE(subkey == nullptr ? "null" : "empty");
    ASSERT_EQ(CreateKey(WSTR("Tree\\A\\A1")), ERROR_SUCCESS);
    HKEY tree = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, WSTR("Tree"), 0, KEY_ALL_ACCESS, &tree), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeW(tree, subkey), ERROR_SUCCESS);
    EXPECT_TRUE(KeyExists(WSTR("Tree")));
    EXPECT_FALSE(KeyExists(WSTR("Tree\\A")));
    DWORD bytes = 0;
    EXPECT_EQ(RegQueryValueExW(tree, WSTR("Value"), nullptr, nullptr, nullptr, &bytes), ERROR_FILE_NOT_FOUND);
    RegCloseKey(tree);
  }
}

TEST_F(DeleteTreeTest, RefusalsChangeNothing) {
  struct Case {
    const char* name;
    bool read_only;
    HKEY key;
    LPCWSTR subkey;
    LSTATUS expected;
  };
  const Case cases[] = {
      {"absent subkey", false, HKEY_CLASSES_ROOT, WSTR("Tree\\Absent"), ERROR_FILE_NOT_FOUND},
      {"the whole root", false, HKEY_CLASSES_ROOT, nullptr, ERROR_ACCESS_DENIED},
      {"not a handle", false, reinterpret_cast<HKEY>(&registry_), WSTR("Tree"), ERROR_INVALID_HANDLE},
      {"read-only store", true, HKEY_CLASSES_ROOT, WSTR("Tree"), ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.read_only) registry_.UseReadOnly();
    EXPECT_EQ(RegDeleteTreeW(c.key, c.subkey), c.expected);
    registry_.UseWritable();
    for (LPCWSTR kept : {WSTR("Tree\\A\\A1"), WSTR("Tree\\A\\A2"), WSTR("Tree\\B"), WSTR("TreeSibling")}) {
      EXPECT_TRUE(KeyExists(kept));
    }
  }
}

}  // namespace
}  // namespace registration_test
