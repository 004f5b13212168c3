// The progress line as a terminal receives it: rewritten in place, never wider than 79
// characters, and cut between characters, so that a long content type with non-ASCII
// text never leaves half a UTF-8 sequence on the screen.
#include "progress.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/file_contents.h"
#include "text.h"

namespace {

// Standard error into a file for the fixture's lifetime; Taken() reads what came.
class CapturedStandardError {
 public:
  CapturedStandardError() {
    char name[] = "/tmp/inetsrc-progress-XXXXXX";
    int fd = mkstemp(name);
    path_ = name;
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  ~CapturedStandardError() {
    Restore();
    unlink(path_.c_str());
  }
  std::string Taken() {
    Restore();
    return test_support::FileContents(path_);
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }
  std::string path_;  // the file standard error goes to
  int saved_ = -1;    // the real standard error, while captured
};

// What was written, split at each carriage return.
std::vector<std::string> Pieces(const std::string& written) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (size_t cr = written.find('\r'); cr != std::string::npos; cr = written.find('\r', start)) {
    pieces.push_back(written.substr(start, cr - start));
    start = cr + 1;
  }
  pieces.push_back(written.substr(start));
  return pieces;
}

TEST(ProgressLineTest, CutsAtSeventyNineCharactersBetweenCharacters) {
  // 78 ASCII characters, then two-byte ones: byte 79 would be inside the first of them.
  const std::string long_line = std::string(78, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9";
  CapturedStandardError captured;
  {
    ProgressLine line(true);
    line.ShowText(long_line);
    line.ShowText("short");
  }
  // "\r" and the cut line, "\r" and "short" padded over it, then the line blanked.
  const std::vector<std::string> pieces = Pieces(captured.Taken());
  ASSERT_EQ(pieces.size(), 5u);
  EXPECT_EQ(pieces[0], "");
  EXPECT_EQ(pieces[1], std::string(78, 'a') + "\xC3\xA9");
  EXPECT_EQ(PrintableText(pieces[1]), pieces[1]) << "half a UTF-8 sequence";
  // The shorter line covers the longer one character for character, not byte for byte.
  EXPECT_EQ(pieces[2], "short" + std::string(74, ' '));
  EXPECT_EQ(pieces[3], std::string(5, ' '));
  EXPECT_EQ(pieces[4], "");
}

TEST(ProgressLineTest, DisabledWritesNothing) {
  CapturedStandardError captured;
  {
    ProgressLine line(false);
    line.ShowText("anything");
  }
  EXPECT_EQ(captured.Taken(), "");
}

}  // namespace
