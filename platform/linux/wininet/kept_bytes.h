// Body bytes that libcurl handed over beyond the reader's buffer, kept for later reads.
// The kept bytes start after a lead chosen against the page offsets of the copies in
// and out (see Keep), because of 4 KiB aliasing: a copy whose stores land just ahead of
// its loads modulo 4 KiB runs several times slower (the loads wait on stores they only
// seem to depend on), and libcurl's buffer and ours often sit at nearly the same page
// offset. Used by one thread at a time (the request's driving thread).
//
// The storage is address space reserved once for the most ever kept; memory backs only
// the pages written. A fast stream fills it between reads and keeps it; once fills stay
// small for a while (a slow stream, or one that slowed down), the pages are given back.
#pragma once

#include <cstddef>

namespace wininet {

class KeptBytes {
 public:
  // `capacity`: the most ever kept at once; the storage is reserved for it and a lead.
  explicit KeptBytes(std::size_t capacity) : capacity_(capacity) {}
  ~KeptBytes();
  KeptBytes(const KeptBytes&) = delete;
  KeptBytes& operator=(const KeptBytes&) = delete;

  std::size_t size() const { return end_ - begin_; }
  bool empty() const { return end_ == begin_; }
  // Copies up to `size` kept bytes into `out` and forgets them; the number copied.
  std::size_t Take(char* out, std::size_t size);
  // Keeps `size` bytes after those kept. `reader` is the reader's buffer they will be
  // copied to (null when not known yet); it steers the lead when nothing is kept.
  // Throws std::bad_alloc when the storage cannot be reserved.
  void Keep(const char* data, std::size_t size, const char* reader);
  void Clear();

  // Memory the storage holds now (pages written since they were last given back).
  std::size_t resident() const { return touched_; }

  // Fills in a row that use under a quarter of the pages held before they are given
  // back, and the least held that is worth giving back.
  static constexpr int kQuietFills = 16;
  static constexpr std::size_t kKeepResident = 64 * 1024;

 private:
  // Called when the last kept byte is taken: counts quiet fills, gives pages back.
  void EndFill();
  // Maps the storage on first use; grows it to hold `end` bytes from its start.
  void Reserve(std::size_t end);

  const std::size_t capacity_;  // the most kept at once, lead not included
  char* storage_ = nullptr;     // reserved address space (capacity_ and a page), or null before use
  std::size_t reserved_ = 0;    // its size
  std::size_t begin_ = 0;       // offset in storage_ of the first kept byte
  std::size_t end_ = 0;         // offset after the last kept byte
  std::size_t touched_ = 0;     // bytes from storage_'s start written since pages were given back
  int quiet_fills_ = 0;         // fills in a row that stayed well under touched_
};

}  // namespace wininet
