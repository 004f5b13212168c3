// The reader's cache when its pool is full: which bytes make room for new ones.
#include "source/reader_cache.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr ULONGLONG kBlock = ReaderCache::kBlockBytes;

// Fills every block of the cache, block i from i * kBlock, by writer 0.
void Fill(ReaderCache* cache, const std::vector<BYTE>& bytes) {
  for (int i = 0; i < ReaderCache::kBlocks; ++i) cache->Store(i * kBlock, bytes.data(), kBlock, 0);
  cache->Release(0);
}

TEST(ReaderCacheTest, BytesFetchedAheadOutliveBytesAlreadyRead) {
  ReaderCache cache;
  ASSERT_TRUE(cache.Init());
  std::vector<BYTE> bytes(kBlock, 7);
  Fill(&cache, bytes);
  // A parser has read the later half; the earlier half, fetched first, is still to come.
  std::vector<BYTE> out(kBlock);
  for (int i = ReaderCache::kBlocks / 2; i < ReaderCache::kBlocks; ++i)
    cache.Copy(i * kBlock, out.data(), kBlock);
  // New bytes elsewhere take the place of bytes read, the oldest read first.
  const ULONGLONG elsewhere = 1000 * kBlock;
  ASSERT_TRUE(cache.Store(elsewhere, bytes.data(), kBlock, 1));
  EXPECT_TRUE(cache.Holds(elsewhere));
  EXPECT_FALSE(cache.Holds(ReaderCache::kBlocks / 2 * kBlock));
  for (int i = 0; i < ReaderCache::kBlocks / 2; ++i) EXPECT_TRUE(cache.Holds(i * kBlock)) << i;
}

TEST(ReaderCacheTest, WithNothingReadTheOldestGoes) {
  ReaderCache cache;
  ASSERT_TRUE(cache.Init());
  std::vector<BYTE> bytes(kBlock, 7);
  Fill(&cache, bytes);
  ASSERT_TRUE(cache.Store(1000 * kBlock, bytes.data(), kBlock, 1));
  EXPECT_FALSE(cache.Holds(0));
  EXPECT_TRUE(cache.Holds(kBlock));
}

}  // namespace
