#include "wininet/kept_bytes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace wininet {

namespace {

// The span over which a copy's loads are checked against its earlier stores by address
// bits alone.
constexpr std::uintptr_t kPageBytes = 4096;

}  // namespace

std::size_t KeptBytes::Take(char* out, std::size_t size) {
  std::size_t taken = std::min(size, this->size());
  if (taken == 0) return 0;
  std::memcpy(out, bytes_.data() + offset_, taken);
  offset_ += taken;
  if (offset_ == bytes_.size()) Clear();
  return taken;
}

void KeptBytes::Keep(const char* data, std::size_t size, const char* reader) {
  if (size == 0) return;
  // Sized once for the most kept and a page of lead, so that growing by doubling neither
  // copies the kept bytes again nor leaves half a buffer unused.
  if (bytes_.capacity() < capacity_ + kPageBytes) bytes_.reserve(capacity_ + kPageBytes);
  if (empty()) {
    // Nothing kept: the kept bytes start after a lead chosen so that neither this copy
    // nor the one into the reader's buffer writes just ahead of where it reads modulo a
    // page.
    bytes_.clear();
    std::uintptr_t from = reinterpret_cast<std::uintptr_t>(data);
    std::uintptr_t to = reinterpret_cast<std::uintptr_t>(reader != nullptr ? reader : bytes_.data());
    std::uintptr_t half = ((to - from) % kPageBytes) / 2;  // each copy's distance: half or half + a half page
    if (half < kPageBytes / 4 || half >= kPageBytes * 3 / 4) half = (half + kPageBytes / 2) % kPageBytes;
    std::uintptr_t base = reinterpret_cast<std::uintptr_t>(bytes_.data());
    std::size_t lead = static_cast<std::size_t>((from + half - base) % kPageBytes);
    bytes_.resize(lead);
    offset_ = lead;
  }
  bytes_.insert(bytes_.end(), data, data + size);
}

void KeptBytes::Clear() {
  bytes_.clear();
  offset_ = 0;
}

}  // namespace wininet
