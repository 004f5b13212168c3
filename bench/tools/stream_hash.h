// A fast, order-sensitive 64-bit hash of a byte stream fed in pieces of any size, so
// that a benchmark can check every byte of a stream against its file without slowing
// the stream much: four independent multiply-rotate lanes over 32-byte stripes. Not a
// cryptographic hash; it tells a wrong, missing, doubled or misplaced byte from the
// right stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class StreamHash {
 public:
  void Add(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    length_ += size;
    if (stashed_ > 0) {
      std::size_t take = size < kStripe - stashed_ ? size : kStripe - stashed_;
      std::memcpy(stash_ + stashed_, bytes, take);
      stashed_ += take;
      bytes += take;
      size -= take;
      if (stashed_ < kStripe) return;
      Stripe(stash_);
      stashed_ = 0;
    }
    if (size >= kStripe) {
      // The lanes in locals: stores through the byte pointer could alias members.
      std::uint64_t a = lanes_[0], b = lanes_[1], c = lanes_[2], d = lanes_[3];
      for (; size >= kStripe; bytes += kStripe, size -= kStripe) {
        a = Round(a, Word(bytes));
        b = Round(b, Word(bytes + 8));
        c = Round(c, Word(bytes + 16));
        d = Round(d, Word(bytes + 24));
      }
      lanes_[0] = a, lanes_[1] = b, lanes_[2] = c, lanes_[3] = d;
    }
    std::memcpy(stash_, bytes, size);
    stashed_ = size;
  }

  std::uint64_t Value() const {
    std::uint64_t h = length_ * kPrime1;
    for (std::uint64_t lane : lanes_) h = Rotate(h ^ Round(0, lane), 27) * kPrime1 + kPrime2;
    for (std::size_t i = 0; i < stashed_; ++i) h = Rotate(h ^ (stash_[i] * kPrime3), 11) * kPrime1;
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    return h;
  }

 private:
  static constexpr std::size_t kStripe = 32;
  static constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
  static constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
  static constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ull;

  static std::uint64_t Rotate(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
  static std::uint64_t Round(std::uint64_t lane, std::uint64_t word) {
    return Rotate(lane + word * kPrime2, 31) * kPrime1;
  }
  static std::uint64_t Word(const unsigned char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
  }
  void Stripe(const unsigned char* p) {
    for (int i = 0; i < 4; ++i) lanes_[i] = Round(lanes_[i], Word(p + 8 * i));
  }

  std::uint64_t lanes_[4] = {kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1};  // the four lanes' states
  unsigned char stash_[kStripe] = {};                                      // bytes of an unfinished stripe
  std::size_t stashed_ = 0;                                                // how many bytes stash_ holds
  std::uint64_t length_ = 0;                                               // bytes fed so far
};
