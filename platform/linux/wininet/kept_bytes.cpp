#include "wininet/kept_bytes.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace wininet {

namespace {

// The span over which a copy's loads are checked against its earlier stores by address
// bits alone; also the page size of the storage's mapping.
constexpr std::uintptr_t kPageBytes = 4096;

std::size_t RoundToPages(std::size_t bytes) { return (bytes + kPageBytes - 1) / kPageBytes * kPageBytes; }

}  // namespace

KeptBytes::~KeptBytes() {
  if (storage_ != nullptr) munmap(storage_, reserved_);
}

std::size_t KeptBytes::Take(char* out, std::size_t size) {
  std::size_t taken = std::min(size, this->size());
  if (taken == 0) return 0;
  std::memcpy(out, storage_ + begin_, taken);
  begin_ += taken;
  if (empty()) EndFill();
  return taken;
}

void KeptBytes::Keep(const char* data, std::size_t size, const char* reader) {
  if (size == 0) return;
  Reserve(0);
  if (empty()) {
    // Nothing kept: the kept bytes start after a lead chosen so that neither this copy
    // nor the one into the reader's buffer writes just ahead of where it reads modulo a
    // page.
    std::uintptr_t from = reinterpret_cast<std::uintptr_t>(data);
    std::uintptr_t to = reinterpret_cast<std::uintptr_t>(reader != nullptr ? reader : storage_);
    std::uintptr_t half = ((to - from) % kPageBytes) / 2;  // each copy's distance: half or half + a half page
    if (half < kPageBytes / 4 || half >= kPageBytes * 3 / 4) half = (half + kPageBytes / 2) % kPageBytes;
    std::uintptr_t base = reinterpret_cast<std::uintptr_t>(storage_);
    begin_ = end_ = static_cast<std::size_t>((from + half - base) % kPageBytes);
  }
  Reserve(end_ + size);
  std::memcpy(storage_ + end_, data, size);
  end_ += size;
  touched_ = std::max(touched_, end_);
}

void KeptBytes::Reserve(std::size_t end) {
  if (storage_ == nullptr) {
    // Address space only: pages are backed as they are written.
    std::size_t reserve = RoundToPages(capacity_ + kPageBytes);
    void* mapped = mmap(nullptr, reserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    storage_ = static_cast<char*>(mapped);
    reserved_ = reserve;
  }
  if (end > reserved_) {
    // More than the capacity (the request pauses the transfer before that): grow.
    std::size_t reserve = RoundToPages(std::max(2 * reserved_, end));
    void* moved = mremap(storage_, reserved_, reserve, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) throw std::bad_alloc();
    storage_ = static_cast<char*>(moved);
    reserved_ = reserve;
  }
}

void KeptBytes::Clear() {
  if (!empty()) EndFill();
  begin_ = end_ = 0;
}

void KeptBytes::EndFill() {
  // end_ is how far this fill reached into the storage.
  if (touched_ > kKeepResident && end_ < touched_ / 4) {
    if (++quiet_fills_ >= kQuietFills) {
      // The stream no longer fills what it holds: give the pages back (they read as zero
      // and are backed again when written).
      madvise(storage_, RoundToPages(touched_), MADV_DONTNEED);
      touched_ = 0;
      quiet_fills_ = 0;
    }
  } else {
    quiet_fills_ = 0;
  }
  begin_ = end_ = 0;
}

}  // namespace wininet
