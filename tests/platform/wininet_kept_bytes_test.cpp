// The bytes the HTTP client keeps between reads: they come back exact whatever the sizes
// kept and taken (past the capacity too), and the memory a fast stream filled is given
// back once fills stay small, without losing a byte that is still kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "wininet/kept_bytes.h"

namespace {

using wininet::KeptBytes;

constexpr std::size_t kCapacity = 256 * 1024;

std::string Pattern(std::size_t size, std::size_t seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) & 0xFF);
  return bytes;
}

// Keeps `in` in pieces of `piece` bytes, then takes everything in reads of `read` bytes.
std::string Cycle(KeptBytes* kept, const std::string& in, std::size_t piece, std::size_t read) {
  std::vector<char> reader(read);
  for (std::size_t at = 0; at < in.size(); at += piece) {
    kept->Keep(in.data() + at, std::min(piece, in.size() - at), reader.data());
  }
  std::string out;
  while (!kept->empty()) out.append(reader.data(), kept->Take(reader.data(), read));
  return out;
}

struct Fill {
  const char* name;
  std::size_t size;   // bytes kept in one fill
  std::size_t piece;  // in pieces of this many
  std::size_t read;   // taken in reads of this many
};

class KeptBytesFillTest : public ::testing::TestWithParam<Fill> {};

TEST_P(KeptBytesFillTest, EveryByteComesBackInOrder) {
  const Fill& f = GetParam();
  KeptBytes kept(kCapacity);
  for (std::size_t round = 0; round < 3; ++round) {
    std::string in = Pattern(f.size, round);
    EXPECT_TRUE(Cycle(&kept, in, f.piece, f.read) == in) << "round " << round;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, KeptBytesFillTest,
                         ::testing::Values(Fill{"one_byte", 1, 1, 8192}, Fill{"samples", 100000, 16384, 8192},
                                           Fill{"full", kCapacity, 16384, 8192},
                                           Fill{"past_capacity", 3 * kCapacity + 5, 16384, 8192},
                                           Fill{"odd_pieces", 200001, 4093, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeptBytesMemoryTest, AFastFillIsGivenBackOnceFillsStaySmall) {
  KeptBytes kept(kCapacity);
  std::string full = Pattern(kCapacity, 1);
  ASSERT_TRUE(Cycle(&kept, full, 16384, 8192) == full);
  EXPECT_GE(kept.resident(), kCapacity);
  // Small fills, each checked: the pages are given back only between fills.
  for (int i = 0; i < KeptBytes::kQuietFills; ++i) {
    std::string small = Pattern(1500, static_cast<std::size_t>(i));
    ASSERT_TRUE(Cycle(&kept, small, 1500, 8192) == small) << "fill " << i;
  }
  EXPECT_LT(kept.resident(), KeptBytes::kKeepResident);
  std::string after = Pattern(kCapacity / 2, 2);
  EXPECT_TRUE(Cycle(&kept, after, 16384, 8192) == after);
}

TEST(KeptBytesMemoryTest, AStreamThatKeepsFillingKeepsItsMemory) {
  KeptBytes kept(kCapacity);
  for (int i = 0; i < 4 * KeptBytes::kQuietFills; ++i) {
    // Every few small fills a full one, as a fast stream whose reader sometimes catches up.
    std::string in = Pattern(i % 4 == 0 ? kCapacity : 1500, static_cast<std::size_t>(i));
    ASSERT_TRUE(Cycle(&kept, in, 16384, 8192) == in) << "fill " << i;
  }
  EXPECT_GE(kept.resident(), kCapacity);
}

}  // namespace
