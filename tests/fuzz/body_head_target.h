// One input for what reads heads and chunks out of a body: the head finder in both of its
// modes, the fields of a head it found, and the chunk decoder over the input at once and
// in reads whose size the input picks, which must give the same body.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "source/body_head.h"
#include "source/chunk_decoder.h"

namespace fuzz_target {

inline std::string DecodeChunks(const std::uint8_t* data, std::size_t size, std::size_t piece, bool* done,
                                bool* failed) {
  ChunkDecoder decoder;
  std::string body;
  for (std::size_t at = 0; at < size;) {
    std::size_t count = piece == 0 ? size : std::min(piece, size - at);
    std::vector<BYTE> read(data + at, data + at + count);
    DWORD got = decoder.Decode(read.data(), static_cast<DWORD>(count));
    if (got > count) __builtin_trap();
    body.append(reinterpret_cast<const char*>(read.data()), got);
    at += count;
  }
  *done = decoder.Done();
  *failed = decoder.Failed();
  return body;
}

inline int ReadHeadsOne(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 16;
  ++data;
  --size;
  // A buffer of exactly the input's size: a look past it is caught by the sanitizer.
  std::vector<BYTE> bytes(data, data + size);
  for (bool status_line : {true, false}) {
    DWORD head_size = 0;
    BodyHead::Scan scan = BodyHead::Find(bytes.data(), static_cast<DWORD>(size), status_line, &head_size);
    if (scan != BodyHead::Scan::kComplete) continue;
    if (head_size == 0 || head_size > size) __builtin_trap();
    BodyHead head;
    if (!head.Take(bytes.data(), head_size, status_line)) continue;
    head.Status();
    for (DWORD query :
         {HTTP_QUERY_VERSION, HTTP_QUERY_STATUS_CODE, HTTP_QUERY_STATUS_TEXT, HTTP_QUERY_CONTENT_LENGTH,
          HTTP_QUERY_TRANSFER_ENCODING, HTTP_QUERY_LOCATION, HTTP_QUERY_ETAG}) {
      // Whatever it answers stays within the buffer, terminated.
      WCHAR text[64];
      for (WCHAR& c : text) c = 'x';
      head.Text(query, text, 64);
      if (std::find(text, text + 64, WCHAR{0}) == text + 64) __builtin_trap();
    }
    head.NamesFieldStartingWith("icy-");
  }
  bool done_whole = false, failed_whole = false, done_pieces = false, failed_pieces = false;
  std::string whole = DecodeChunks(data, size, 0, &done_whole, &failed_whole);
  std::string pieces = DecodeChunks(data, size, piece, &done_pieces, &failed_pieces);
  if (whole != pieces || done_whole != done_pieces || failed_whole != failed_pieces) __builtin_trap();
  return 0;
}

}  // namespace fuzz_target
