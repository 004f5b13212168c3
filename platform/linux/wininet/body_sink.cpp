/*
 * Splits each delivered piece between the buffer a read lends from BeginRead to EndRead and the
 * kept bytes that outlast that read.
 */
#include "wininet/body_sink.h"

#include <algorithm>
#include <cstring>

namespace wininet {

void BodySink::BeginRead(char* out, std::size_t size, std::size_t filled) {
  out_ = out;
  size_ = size;
  filled_ = filled;
}

std::size_t BodySink::EndRead() {
  std::size_t filled = filled_;
  out_ = nullptr;
  size_ = filled_ = 0;
  return filled;
}

bool BodySink::Deliver(const char* data, std::size_t size) {
  if (discarding_) return false;
  std::size_t copied = 0;
  if (out_ != nullptr) {
    // With a 10-byte buffer already holding 6, a 7-byte piece puts 4 here and leaves 3 to keep.
    copied = std::min(size, size_ - filled_);
    std::memcpy(out_ + filled_, data, copied);
    filled_ += copied;
  }
  if (copied < size) kept_.Keep(data + copied, size - copied, out_);
  return kept_.size() >= pause_at_;
}

void BodySink::Clear() {
  kept_.Clear();
  filled_ = 0;
}

}  // namespace wininet
