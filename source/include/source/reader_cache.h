// ReaderCache: the reader's bytes of the body in memory, in a fixed pool of blocks, each
// holding up to kBlockBytes from a position that is a multiple of kBlockBytes. The pool is
// allocated once, so memory stays bounded whatever the body's size; a block that is
// needed for a new position takes the place of the one used least recently, unless it is
// being filled.
//
// No lock of its own: its owner (ReaderDownload) calls it under its lock.
#pragma once

#include "platform/platform.h"

class ReaderCache {
 public:
  static constexpr DWORD kBlockBytes = 64 * 1024;
  static constexpr int kBlocks = 128;  // 8 MiB in all

  ReaderCache();
  ~ReaderCache();
  ReaderCache(const ReaderCache&) = delete;
  ReaderCache& operator=(const ReaderCache&) = delete;

  // Allocates the pool; false without memory.
  bool Init();
  // Forgets every byte (a new Load).
  void Clear();

  // Copies into `out` the bytes from `position` on that the cache holds without a gap, up
  // to `size`; returns how many.
  DWORD Copy(ULONGLONG position, BYTE* out, DWORD size);
  // Whether the byte at `position` is held.
  bool Holds(ULONGLONG position);
  // Where a fetch for a byte that is not held best starts: after what the block of
  // `position` holds, or at the block's start.
  ULONGLONG FetchStart(ULONGLONG position);
  // Stores bytes received from `position` on (a fetcher's, in order). Bytes already held
  // are kept; `writer` (0 or more) marks the block being filled as in use until its
  // next write elsewhere or Release(writer). Returns false only without a free block.
  bool Store(ULONGLONG position, const BYTE* data, DWORD size, int writer);
  // The writer no longer fills a block.
  void Release(int writer);

 private:
  struct Block {
    ULONGLONG start;  // the position of its first byte, a multiple of kBlockBytes
    DWORD filled;     // bytes held from start on; 0: the block is free
    ULONGLONG used;   // use counter value at the last read or write: the smallest goes first
    int writer;       // the fetcher filling it, or -1
  };
  Block* Find(ULONGLONG start);
  Block* Take(ULONGLONG start, int writer);

  BYTE* bytes_;     // kBlocks * kBlockBytes, owned, or null before Init
  Block* blocks_;   // kBlocks entries, owned, or null before Init
  ULONGLONG uses_;  // the use counter
};
