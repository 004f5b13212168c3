// ChunkDecoder: takes HTTP/1.1 chunked framing off a body, in place, one read at a time.
// For a body whose framing the HTTP client left on: one that came behind an interim
// answer the client took for the final one.
#pragma once

#include "platform/platform.h"

class ChunkDecoder {
 public:
  // Decodes the `size` bytes at `data` in place; returns how many body bytes are now at
  // `data`. Bytes after the last chunk are ignored.
  DWORD Decode(BYTE* data, DWORD size);
  // The last chunk has come (its trailer fields are not read).
  bool Done() const { return state_ == State::kDone; }
  // The framing broke: a size that is not hex or has more than 15 digits, a chunk
  // without its line end.
  bool Failed() const { return state_ == State::kFailed; }

 private:
  enum class State {
    kSize,       // in the size's hex digits
    kExtension,  // after the size: an extension, or white space, up to the line end
    kSizeLf,     // after the CR of the size line
    kData,       // in a chunk's bytes
    kDataCr,     // after a chunk's bytes: its CR
    kDataLf,     // after that CR: its LF
    kDone,       // the last chunk came
    kFailed,     // the framing broke
  };
  // The size line has ended.
  void EndSizeLine();

  State state_ = State::kSize;  // where the decoder stands
  ULONGLONG left_ = 0;          // the size being read, then the chunk's bytes still to come
  int digits_ = 0;              // hex digits of the size read so far
};
