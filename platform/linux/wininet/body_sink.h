// BodySink: the body bytes libcurl's write callback hands over, copied straight into the
// buffer of the read that waits for them; what does not fit is kept for the next read.
// Once enough is kept it asks for the transfer to be paused, so that libcurl stops
// reading the socket and TCP flow control holds the server back until the reader has
// taken the bytes.
//
// Used by one thread at a time: the transfer's driving thread (a read, or the runner).
#pragma once

#include <cstddef>

#include "wininet/kept_bytes.h"

namespace wininet {

class BodySink {
 public:
  // `pause_at`: kept bytes from which Deliver asks for a pause; `capacity`: the most
  // ever kept (pause_at and one more of libcurl's pieces).
  BodySink(std::size_t pause_at, std::size_t capacity) : pause_at_(pause_at), kept_(capacity) {}

  // A read's buffer, the bytes already in it; filled by Deliver until EndRead.
  void BeginRead(char* out, std::size_t size, std::size_t filled);
  // The read is over: the bytes now in its buffer.
  std::size_t EndRead();
  std::size_t filled() const { return filled_; }
  bool read_full() const { return out_ != nullptr && filled_ == size_; }

  // Bytes from libcurl: into the read's buffer, the rest kept (dropped while discarding).
  // True when the transfer is to be paused now. Throws std::bad_alloc when the kept
  // bytes' storage cannot be had.
  bool Deliver(const char* data, std::size_t size);
  // Kept bytes into `out`, up to `size`; the count.
  std::size_t Take(char* out, std::size_t size) { return kept_.Take(out, size); }
  std::size_t kept() const { return kept_.size(); }
  bool empty() const { return kept_.empty(); }
  // A new attempt or exchange: what was kept, and what a waiting read got, belonged to
  // another answer.
  void Clear();
  // While set, delivered bytes are dropped (the held piece of an old exchange).
  void SetDiscarding(bool discarding) { discarding_ = discarding; }

 private:
  const std::size_t pause_at_;  // kept bytes that ask for a pause
  KeptBytes kept_;              // bytes that did not fit the read's buffer
  char* out_ = nullptr;         // the waiting read's buffer, else null
  std::size_t size_ = 0;        // its size
  std::size_t filled_ = 0;      // bytes already in it
  bool discarding_ = false;     // delivered bytes are dropped
};

}  // namespace wininet
