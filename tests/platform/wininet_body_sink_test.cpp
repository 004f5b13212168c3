// The HTTP client's body sink, fed as libcurl's write callback feeds it: bytes go into
// the waiting read's buffer first and the rest is kept in order, the sink asks for a
// pause once enough is kept, and bytes of an old exchange are dropped.
#include "wininet/body_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using wininet::BodySink;

constexpr std::size_t kPauseAt = 1000;

std::string Pattern(std::size_t size, char first) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(first + i % 23);
  return bytes;
}

TEST(BodySinkTest, TheReadsBufferFillsFirstAndTheRestComesBackInOrder) {
  BodySink sink(kPauseAt, 2 * kPauseAt);
  std::vector<char> read(300);
  const std::string first = Pattern(200, 'a');
  const std::string second = Pattern(250, 'k');
  sink.BeginRead(read.data(), read.size(), 0);
  EXPECT_FALSE(sink.Deliver(first.data(), first.size()));
  EXPECT_FALSE(sink.read_full());
  EXPECT_FALSE(sink.Deliver(second.data(), second.size()));
  EXPECT_TRUE(sink.read_full());
  ASSERT_EQ(sink.EndRead(), read.size());
  EXPECT_EQ(std::string(read.data(), read.size()), (first + second).substr(0, 300));
  EXPECT_EQ(sink.kept(), 150u);

  // A read that starts with kept bytes gets them before anything new.
  const std::string third = Pattern(40, 'x');
  std::size_t filled = sink.Take(read.data(), read.size());
  EXPECT_EQ(filled, 150u);
  sink.BeginRead(read.data(), read.size(), filled);
  sink.Deliver(third.data(), third.size());
  ASSERT_EQ(sink.EndRead(), 190u);
  EXPECT_EQ(std::string(read.data(), 190), (first + second).substr(300) + third);
  EXPECT_TRUE(sink.empty());
}

TEST(BodySinkTest, EnoughKeptAsksForAPause) {
  BodySink sink(kPauseAt, 2 * kPauseAt);
  const std::string piece = Pattern(400, 'p');
  EXPECT_FALSE(sink.Deliver(piece.data(), piece.size()));  // no read waits: all kept
  EXPECT_FALSE(sink.Deliver(piece.data(), piece.size()));
  EXPECT_TRUE(sink.Deliver(piece.data(), piece.size()));
  EXPECT_EQ(sink.kept(), 1200u);
  std::vector<char> out(1200);
  EXPECT_EQ(sink.Take(out.data(), out.size()), 1200u);
  EXPECT_EQ(std::string(out.data(), out.size()), piece + piece + piece);
}

TEST(BodySinkTest, DiscardedAndClearedBytesNeverReachARead) {
  BodySink sink(kPauseAt, 2 * kPauseAt);
  const std::string old_bytes = Pattern(500, 'o');
  sink.SetDiscarding(true);
  EXPECT_FALSE(sink.Deliver(old_bytes.data(), old_bytes.size()));
  sink.SetDiscarding(false);
  EXPECT_TRUE(sink.empty());

  // A new attempt: what a waiting read got and what was kept belonged to another answer.
  std::vector<char> read(100);
  sink.BeginRead(read.data(), read.size(), 0);
  sink.Deliver(old_bytes.data(), old_bytes.size());
  sink.Clear();
  EXPECT_EQ(sink.filled(), 0u);
  EXPECT_TRUE(sink.empty());
  const std::string fresh = Pattern(60, 'n');
  sink.Deliver(fresh.data(), fresh.size());
  ASSERT_EQ(sink.EndRead(), 60u);
  EXPECT_EQ(std::string(read.data(), 60), fresh);
}

}  // namespace
