// Body bytes that libcurl handed over beyond the reader's buffer, kept for later reads.
// The kept bytes start after a lead chosen against the page offsets of the copies in
// and out (see Keep): a copy whose stores land just ahead of its loads modulo a page runs
// several times slower, and libcurl's buffer and ours often sit at nearly the same page
// offset. Used by one thread at a time (the request's driving thread).
#pragma once

#include <cstddef>
#include <vector>

namespace wininet {

class KeptBytes {
 public:
  // `capacity`: the most ever kept at once; the storage is sized once for it and a lead.
  explicit KeptBytes(std::size_t capacity) : capacity_(capacity) {}

  std::size_t size() const { return bytes_.size() - offset_; }
  bool empty() const { return bytes_.size() == offset_; }
  // Copies up to `size` kept bytes into `out` and forgets them; the number copied.
  std::size_t Take(char* out, std::size_t size);
  // Keeps `size` bytes after those kept. `reader` is the reader's buffer they will be
  // copied to (null when not known yet); it steers the lead when nothing is kept.
  void Keep(const char* data, std::size_t size, const char* reader);
  void Clear();

 private:
  const std::size_t capacity_;  // the most kept at once, lead not included
  std::vector<char> bytes_;     // a lead, then the kept bytes
  std::size_t offset_ = 0;      // bytes of bytes_ that are lead or already taken
};

}  // namespace wininet
