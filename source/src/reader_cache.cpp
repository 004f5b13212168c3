/*
 * Holds pieces of a long body in kBlocks blocks, each beginning at a multiple of kBlockBytes.
 * Store cuts incoming bytes at block borders, Copy and Holds answer from the filled part, and
 * FetchStart tells where a fetch must begin for Store to be able to use it. Take makes room by
 * reusing the least recently used block that no other writer is filling. There is no lock here,
 * and even Copy changes the use counter, so calls from several threads must be serialized by the
 * caller.
 */
#include "source/reader_cache.h"

#include <cstring>
#include <new>

ReaderCache::ReaderCache() : bytes_(nullptr), blocks_(nullptr), uses_(0) {}

ReaderCache::~ReaderCache() {
  delete[] bytes_;
  delete[] blocks_;
}

bool ReaderCache::Init() {
  if (bytes_ != nullptr) return true;
  bytes_ = new (std::nothrow) BYTE[static_cast<size_t>(kBlocks) * kBlockBytes];
  blocks_ = new (std::nothrow) Block[kBlocks];
  // Both arrays or neither: the other methods test blocks_ alone before touching bytes_.
  if (bytes_ == nullptr || blocks_ == nullptr) {
    delete[] bytes_;
    delete[] blocks_;
    bytes_ = nullptr;
    blocks_ = nullptr;
    return false;
  }
  Clear();
  return true;
}

void ReaderCache::Clear() {
  if (blocks_ == nullptr) return;
  for (int i = 0; i < kBlocks; ++i) blocks_[i] = Block{0, 0, 0, -1};
  uses_ = 0;
}

ReaderCache::Block* ReaderCache::Find(ULONGLONG start) {
  for (int i = 0; i < kBlocks; ++i) {
    // A free block has start 0, so without the test of `filled` it would pass for the block at 0.
    if (blocks_[i].filled > 0 && blocks_[i].start == start) return &blocks_[i];
  }
  return nullptr;
}

// Returns null when other writers claim all blocks. The block taken loses its old bytes at once,
// and Find does not see it until Store fills it.
ReaderCache::Block* ReaderCache::Take(ULONGLONG start, int writer) {
  Block* oldest = nullptr;
  for (int i = 0; i < kBlocks; ++i) {
    Block& block = blocks_[i];
    if (block.writer >= 0 && block.writer != writer) continue;
    if (block.filled == 0) {
      oldest = &block;
      break;
    }
    if (oldest == nullptr || block.used < oldest->used) oldest = &block;
  }
  if (oldest != nullptr) *oldest = Block{start, 0, ++uses_, writer};
  return oldest;
}

DWORD ReaderCache::Copy(ULONGLONG position, BYTE* out, DWORD size) {
  if (blocks_ == nullptr) return 0;
  DWORD copied = 0;
  while (copied < size) {
    ULONGLONG at = position + copied;
    Block* block = Find(at - at % kBlockBytes);
    DWORD offset = static_cast<DWORD>(at % kBlockBytes);
    if (block == nullptr || block->filled <= offset) break;
    DWORD count = block->filled - offset;
    if (count > size - copied) count = size - copied;
    std::memcpy(out + copied, bytes_ + static_cast<size_t>(block - blocks_) * kBlockBytes + offset, count);
    block->used = ++uses_;
    copied += count;
  }
  return copied;
}

bool ReaderCache::Holds(ULONGLONG position) {
  if (blocks_ == nullptr) return false;
  Block* block = Find(position - position % kBlockBytes);
  return block != nullptr && block->filled > position % kBlockBytes;
}

// With blocks of 1000 bytes and the one at 2000 filled to 300, position 2500 gives 2300, while
// 2100, already held, gives 2000. Without that block both give 2000.
ULONGLONG ReaderCache::FetchStart(ULONGLONG position) {
  ULONGLONG start = position - position % kBlockBytes;
  Block* block = blocks_ != nullptr ? Find(start) : nullptr;
  if (block == nullptr || start + block->filled > position) return start;
  return start + block->filled;
}

bool ReaderCache::Store(ULONGLONG position, const BYTE* data, DWORD size, int writer) {
  if (blocks_ == nullptr) return false;
  while (size > 0) {
    ULONGLONG start = position - position % kBlockBytes;
    DWORD offset = static_cast<DWORD>(position % kBlockBytes);
    DWORD count = kBlockBytes - offset < size ? kBlockBytes - offset : size;
    Block* block = Find(start);
    if (block == nullptr) {
      // Bytes from the middle of a block only start one when they are its first: a block
      // holds its bytes from its start without a gap.
      if (offset != 0) {
        position += count;
        data += count;
        size -= count;
        continue;
      }
      // Giving up the former block first keeps a writer to one claim at a time, which leaves the
      // others free for reuse.
      Release(writer);
      block = Take(start, writer);
      if (block == nullptr) return false;
    }
    if (block->writer != writer) {
      Release(writer);
      if (block->writer < 0) block->writer = writer;
    }
    // Only what extends the block without a gap is taken; the rest it holds already.
    if (offset <= block->filled && offset + count > block->filled) {
      // With 300 bytes filled, 250 bytes at offset 200 skip 100, add 150 and fill it to 450.
      DWORD skip = block->filled - offset;
      std::memcpy(bytes_ + static_cast<size_t>(block - blocks_) * kBlockBytes + block->filled, data + skip,
                  count - skip);
      block->filled = offset + count;
    }
    block->used = ++uses_;
    position += count;
    data += count;
    size -= count;
  }
  return true;
}

void ReaderCache::Release(int writer) {
  if (blocks_ == nullptr || writer < 0) return;
  for (int i = 0; i < kBlocks; ++i) {
    if (blocks_[i].writer == writer) blocks_[i].writer = -1;
  }
}
