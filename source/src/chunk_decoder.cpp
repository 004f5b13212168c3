/*
 * Strips the framing of HTTP's chunked transfer coding in place. Decode runs a state machine over
 * the bytes, and its state, digit count and bytes left outlast the call, so input may be split
 * anywhere, even inside a size. Once done or failed, Decode consumes nothing.
 */
#include "source/chunk_decoder.h"

#include <cstring>

namespace {

int HexDigit(BYTE c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// A size line without a digit fails. Size 0 marks the last chunk, and whatever follows it, trailer
// fields included, is left unread.
void ChunkDecoder::EndSizeLine() {
  if (digits_ == 0) {
    state_ = State::kFailed;
    return;
  }
  state_ = left_ == 0 ? State::kDone : State::kData;
}

DWORD ChunkDecoder::Decode(BYTE* data, DWORD size) {
  DWORD out = 0;
  DWORD in = 0;
  while (in < size && state_ != State::kDone && state_ != State::kFailed) {
    BYTE c = data[in];
    switch (state_) {
      case State::kSize:
        if (HexDigit(c) >= 0) {
          // Sixteen digits could pass 63 bits: no real chunk is that large.
          if (digits_ == 15) {
            state_ = State::kFailed;
            break;
          }
          // "1A" gives 1, then 1 * 16 + 10 = 26.
          left_ = left_ * 16 + static_cast<ULONGLONG>(HexDigit(c));
          ++digits_;
          ++in;
        } else if (c == ';' || c == ' ' || c == '\t') {
          state_ = digits_ > 0 ? State::kExtension : State::kFailed;
          ++in;
        } else if (c == '\r') {
          state_ = State::kSizeLf;
          ++in;
        } else if (c == '\n') {
          EndSizeLine();
          ++in;
        } else {
          state_ = State::kFailed;
        }
        break;
      case State::kExtension:
        if (c == '\r') state_ = State::kSizeLf;
        if (c == '\n') EndSizeLine();
        ++in;
        break;
      case State::kSizeLf:
        if (c == '\n') {
          EndSizeLine();
          ++in;
        } else {
          state_ = State::kFailed;
        }
        break;
      case State::kData: {
        DWORD run = size - in;
        if (left_ < run) run = static_cast<DWORD>(left_);
        // Output never gets ahead of input, but the two may overlap, hence memmove.
        std::memmove(data + out, data + in, run);
        out += run;
        in += run;
        left_ -= run;
        if (left_ == 0) state_ = State::kDataCr;
        break;
      }
      case State::kDataCr:
      case State::kDataLf:
        // A bare LF is taken for the line end as well.
        if (c == '\n') {
          state_ = State::kSize;
          // left_ needs no reset: kData is left only when it has reached 0.
          digits_ = 0;
          ++in;
        } else if (c == '\r' && state_ == State::kDataCr) {
          state_ = State::kDataLf;
          ++in;
        } else {
          state_ = State::kFailed;
        }
        break;
      case State::kDone:
      case State::kFailed:
        break;
    }
  }
  // Bytes decoded before a failure still count; 0 may mean that only framing came in.
  return out;
}
