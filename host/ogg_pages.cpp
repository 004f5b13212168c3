/*
 * Walks a buffer page by page and accepts it only as one complete Ogg Vorbis stream. Each turn of
 * the loop makes sure that the page lies inside the buffer, verifies it against the pages before
 * it, and moves on by its length. The first page supplies channels and rate, the last usable
 * granule position the duration. The first failure ends the walk, and facts may be partly filled
 * by then.
 */
#include "ogg_pages.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr size_t kPageHeadBytes = 27;          // up to the segment count, which ends the fixed head
constexpr size_t kIdentificationBytes = 30;    // the Vorbis identification header
constexpr unsigned char kBeginsStream = 0x02;  // header type flag of the first page
constexpr unsigned char kEndsStream = 0x04;    // header type flag of the last page

uint32_t Little32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Joined as unsigned and converted last, so eight bytes of 0xFF give -1.
int64_t Little64(const unsigned char* p) {
  return static_cast<int64_t>(uint64_t(Little32(p)) | uint64_t(Little32(p + 4)) << 32);
}

// Ogg's checksum: CRC-32 with the polynomial 0x04C11DB7, most significant bit first, no
// reflection, initial value and final XOR 0, over the page with its checksum field zero.
uint32_t PageChecksum(const unsigned char* page, size_t length) {
  uint32_t crc = 0;
  for (size_t i = 0; i < length; ++i) {
    // Bytes 22 to 25 hold the stored checksum itself and count as zero.
    unsigned char byte = (i >= 22 && i < 26) ? 0 : page[i];
    crc ^= uint32_t(byte) << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

bool Fail(std::string* error, size_t page, const std::string& why) {
  *error = "page " + std::to_string(page + 1) + ": " + why;
  return false;
}

}  // namespace

bool ReadOggVorbisPages(const unsigned char* data, size_t size, OggVorbisFacts* facts, std::string* error) {
  if (size < 4 || std::memcmp(data, "OggS", 4) != 0) {
    *error = "not an Ogg stream";
    return false;
  }
  size_t offset = 0;
  size_t page = 0;
  uint32_t serial = 0;
  int64_t granule = 0;
  bool ended = false;
  while (offset < size) {
    const unsigned char* head = data + offset;
    const size_t left = size - offset;
    if (ended) return Fail(error, page, "there are bytes after the page that ended the stream");
    if (left < 4 || std::memcmp(head, "OggS", 4) != 0) return Fail(error, page, "no page begins here");
    if (left < kPageHeadBytes) return Fail(error, page, "cut off in its head");
    if (head[4] != 0) return Fail(error, page, "an unknown page version");
    const size_t segments = head[26];
    // The table's size is known only from byte 26, hence a second check before its entries are
    // read.
    if (left < kPageHeadBytes + segments) return Fail(error, page, "cut off in its head");
    size_t body = 0;
    // Each entry adds up to 255 bytes: two entries of 255 and 10 give a body of 265 and a page of
    // 27 + 2 + 265 = 294 bytes.
    for (size_t i = 0; i < segments; ++i) body += head[kPageHeadBytes + i];
    const size_t length = kPageHeadBytes + segments + body;
    if (left < length) return Fail(error, page, "cut off in its body");
    if (PageChecksum(head, length) != Little32(head + 22))
      return Fail(error, page, "its checksum does not match");
    if (Little32(head + 18) != page) return Fail(error, page, "out of sequence");
    const bool first = page == 0;
    if (((head[5] & kBeginsStream) != 0) != first) {
      return Fail(error, page, first ? "the first page does not begin a stream" : "a second stream begins");
    }
    if (first) {
      serial = Little32(head + 14);
      const unsigned char* packet = head + kPageHeadBytes + segments;
      // The size test comes first, as the fields up to packet[29] are read below.
      if (body < kIdentificationBytes || packet[0] != 1 || std::memcmp(packet + 1, "vorbis", 6) != 0) {
        return Fail(error, page, "no Vorbis identification header");
      }
      facts->channels = packet[11];
      facts->rate = static_cast<long>(Little32(packet + 12));
      // Where long has 32 bits, a rate of 2^31 or more turns negative in the cast and fails here.
      // A rate above 0 also keeps the final division defined.
      if (Little32(packet + 7) != 0 || facts->channels == 0 || facts->rate <= 0 || (packet[29] & 1) == 0) {
        return Fail(error, page, "a Vorbis identification header that is not valid");
      }
    } else if (Little32(head + 14) != serial) {
      return Fail(error, page, "a page of another stream");
    }
    // A position of -1 means that no packet ends on this page, so the earlier one is kept.
    if (Little64(head + 6) != -1) granule = Little64(head + 6);
    ended = (head[5] & kEndsStream) != 0;
    offset += length;
    ++page;
  }
  // page already counts one past the last page read, and Fail adds one for display.
  if (!ended) return Fail(error, page - 1, "the stream does not end here (cut short?)");
  facts->seconds = static_cast<double>(granule) / static_cast<double>(facts->rate);
  return true;
}
