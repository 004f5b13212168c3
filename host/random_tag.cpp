/*
 * Makes a file-name tag by scrambling a seed of clock, stack address and attempt number; the
 * attempt alters the seed even when the other two repeat.
 */
#include "random_tag.h"

#include <chrono>
#include <cstdint>

std::string RandomTag(int attempt) {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  auto seed = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  seed ^= static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&seed)) +
          static_cast<unsigned long long>(attempt) * 0x9E3779B97F4A7C15ull;
  std::string tag;
  for (int i = 0; i < 6; ++i) {
    seed ^= seed >> 33;
    seed *= 0xFF51AFD7ED558CCDull;
    seed ^= seed >> 29;
    // The minus one leaves out the terminating NUL, giving indexes 0 to 35.
    tag.push_back(kAlphabet[seed % (sizeof kAlphabet - 1)]);
  }
  return tag;
}
