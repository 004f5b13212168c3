// Credentials kept by the filter: an independent copy, none for null, and a wipe that
// leaves zeros where the secret was.
#include "source/secret_text.h"

#include <gtest/gtest.h>

#include "support/wide_text.h"

namespace {

using test_support::Narrow;

TEST(SecretTextTest, KeepsItsOwnCopyUntilReplacedOrCleared) {
  WCHAR given[] = WSTR("s3cret");
  SecretText secret;
  EXPECT_EQ(secret.Get(), nullptr);
  ASSERT_TRUE(secret.Set(given));
  given[0] = 'x';
  EXPECT_EQ(Narrow(secret.Get()), "s3cret");
  ASSERT_TRUE(secret.Set(WSTR("other")));
  EXPECT_EQ(Narrow(secret.Get()), "other");
  ASSERT_TRUE(secret.Set(nullptr));
  EXPECT_EQ(secret.Get(), nullptr);
  ASSERT_TRUE(secret.Set(WSTR("")));
  ASSERT_NE(secret.Get(), nullptr);
  secret.Clear();
  EXPECT_EQ(secret.Get(), nullptr);
}

TEST(SecretTextTest, AWipeLeavesZeros) {
  WCHAR buffer[] = WSTR("p@ss");
  WipeText(buffer);
  for (WCHAR c : buffer) EXPECT_EQ(c, 0);
}

}  // namespace
