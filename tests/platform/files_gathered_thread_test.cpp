// The gathered write into a pipe with a reader on another thread: a write larger than
// the pipe holds is taken in parts, and every byte arrives once, in order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"

namespace {

TEST(GatheredPipeWriteTest, AWriteLargerThanThePipeArrivesWholeAndInOrder) {
  int ends[2] = {-1, -1};
  ASSERT_EQ(pipe(ends), 0);
  fcntl(ends[1], F_SETPIPE_SZ, 4096);  // the smallest pipe: many partial writes
  std::string expected;
  std::vector<std::string> parts;
  for (int i = 0; i < 600; ++i) {
    parts.push_back(std::string(1000 + static_cast<std::size_t>(i), static_cast<char>('A' + i % 26)));
    expected += parts.back();
  }
  std::vector<platform::GatherPiece> pieces;
  for (const std::string& part : parts) pieces.push_back(platform::GatherPiece{part.data(), part.size()});

  std::string got;
  std::thread reader([&] {
    char buffer[1500];  // reads smaller than the pieces, so that writes end mid-piece
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
      got.append(buffer, static_cast<std::size_t>(n));
  });
  std::FILE* out = fdopen(ends[1], "wb");
  ASSERT_NE(out, nullptr);
  std::setvbuf(out, nullptr, _IONBF, 0);
  std::string error;
  EXPECT_TRUE(platform::WriteGathered(out, pieces.data(), pieces.size(), -1, &error)) << error;
  std::fclose(out);  // the reader sees the end
  reader.join();
  close(ends[0]);
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << "bytes lost, doubled or out of order";
}

}  // namespace
