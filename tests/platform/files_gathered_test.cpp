// The gathered write into a file: pieces land one after the other where the stream
// stands, or at the position asked; empty pieces and more pieces than one system call
// takes are fine; a failing output gives its reason in words.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/file_contents.h"

namespace {

// Runs platform::WriteGathered against a temporary file and against devices that refuse the
// output, then checks the bytes on disk or the error text. The fixture opens the file as an
// unbuffered stream and reads it back by path while that stream is still open. PiecesOf makes
// records that merely point into the given strings, so the strings must outlive the write.
// Position -1 means the stream's own place; the other positions used are offsets into the file.
class GatheredWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/gathered-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    // Copied only now, since mkstemp fills in the X's of the array in place.
    path_ = name;
    // The stream takes over the descriptor, so TearDown closes just the stream.
    file_ = fdopen(fd, "w+b");
    ASSERT_NE(file_, nullptr);
    // Without a stdio buffer nothing written can linger in memory while Contents reads the file.
    std::setvbuf(file_, nullptr, _IONBF, 0);
  }
  void TearDown() override {
    if (file_ != nullptr) std::fclose(file_);
    unlink(path_.c_str());
  }

  std::string Contents() { return test_support::FileContents(path_); }

  std::string path_;
  std::FILE* file_ = nullptr;
};

std::vector<platform::GatherPiece> PiecesOf(const std::vector<std::string>& parts) {
  std::vector<platform::GatherPiece> pieces;
  for (const std::string& part : parts) pieces.push_back(platform::GatherPiece{part.data(), part.size()});
  return pieces;
}

TEST_F(GatheredWriteTest, InOrderEachWriteFollowsTheLast) {
  const std::vector<std::string> first = {"ab", "", "cd"};
  const std::vector<std::string> second = {"", "ef"};
  std::string error;
  ASSERT_TRUE(platform::WriteGathered(file_, PiecesOf(first).data(), first.size(), -1, &error)) << error;
  ASSERT_TRUE(platform::WriteGathered(file_, PiecesOf(second).data(), second.size(), -1, &error)) << error;
  EXPECT_EQ(Contents(), "abcdef");
}

TEST_F(GatheredWriteTest, PositionedPiecesLandAtTheirPlaceInAnyOrder) {
  const std::vector<std::string> tail = {"ghi", "", "jkl"};
  const std::vector<std::string> head = {"ab", "", "cdef"};
  std::string error;
  // The later bytes first, at their place; then the first ones before them.
  ASSERT_TRUE(platform::WriteGathered(file_, PiecesOf(tail).data(), tail.size(), 6, &error)) << error;
  ASSERT_TRUE(platform::WriteGathered(file_, PiecesOf(head).data(), head.size(), 0, &error)) << error;
  EXPECT_EQ(Contents(), "abcdefghijkl");
}

TEST_F(GatheredWriteTest, MorePiecesThanOneCallTakesAreAllWritten) {
  std::vector<std::string> parts;
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    // Lengths run from 0 to 6, so every seventh piece is empty. Linux takes at most 1024 pieces in
    // one call, so 3000 need several.
    parts.push_back(std::string(static_cast<std::size_t>(i % 7), static_cast<char>('a' + i % 26)));
    expected += parts.back();
  }
  std::string error;
  ASSERT_TRUE(platform::WriteGathered(file_, PiecesOf(parts).data(), parts.size(), 0, &error)) << error;
  EXPECT_EQ(Contents(), expected);
}

TEST(GatheredWriteFailureTest, AnOutputThatTakesNothingSaysWhy) {
  struct Case {
    const char* path;
    const char* mode;
    std::int64_t position;
    const char* says;
  };
  // Position -1 and position 0 are both tried on the read-only stream, as each must report the
  // refusal.
  for (const Case& c : {Case{"/dev/full", "wb", -1, "No space left on device"},
                        Case{"/dev/null", "rb", -1, "Bad file descriptor"},
                        Case{"/dev/null", "rb", 0, "Bad file descriptor"}}) {
    SCOPED_TRACE(std::string(c.path) + " " + c.mode);
    std::FILE* file = std::fopen(c.path, c.mode);
    ASSERT_NE(file, nullptr);
    std::setvbuf(file, nullptr, _IONBF, 0);
    const std::string bytes(10000, 'z');
    const platform::GatherPiece pieces[] = {{bytes.data(), 4000}, {bytes.data() + 4000, 6000}};
    std::string error;
    EXPECT_FALSE(platform::WriteGathered(file, pieces, 2, c.position, &error));
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    std::fclose(file);
  }
}

}  // namespace
