/*
 * Removes the metadata blocks that recur after every interval_ audio bytes, packing the audio to
 * the front of the caller's buffer. The counters carry over between calls, so a block may span
 * several reads; Start must reset them for each new response.
 */
#include "source/metadata_splitter.h"

#include <cstring>

MetadataSplitter::MetadataSplitter() : interval_(0), audio_left_(0), block_left_(0), block_size_(0) {}

void MetadataSplitter::Start(DWORD interval) {
  interval_ = interval;
  audio_left_ = interval;
  block_left_ = 0;
  block_size_ = 0;
}

// With an interval of 4, 24 bytes holding 4 audio, a length byte of 1, 16 of block and 3 audio
// return 7, and audio_left_ is 1.
DWORD MetadataSplitter::Split(BYTE* data, DWORD size, BlockSink* sink) {
  if (interval_ == 0) return size;
  DWORD audio = 0;  // audio bytes moved to the front so far
  DWORD at = 0;
  while (at < size) {
    if (audio_left_ > 0) {
      DWORD run = size - at < audio_left_ ? size - at : audio_left_;
      if (audio != at) std::memmove(data + audio, data + at, run);
      audio += run;
      at += run;
      audio_left_ -= run;
      continue;
    }
    // Both zero means that the length byte comes next. It can announce up to 255 * 16 = 4080
    // bytes, which block_ must hold.
    if (block_left_ == 0 && block_size_ == 0) {
      // The length byte.
      block_left_ = static_cast<DWORD>(data[at++]) * 16;
      if (block_left_ == 0) audio_left_ = interval_;
      continue;
    }
    DWORD run = size - at < block_left_ ? size - at : block_left_;
    std::memcpy(block_ + block_size_, data + at, run);
    block_size_ += run;
    block_left_ -= run;
    at += run;
    if (block_left_ == 0) {
      if (sink != nullptr) sink->TakeBlock(block_, block_size_, audio);
      block_size_ = 0;
      audio_left_ = interval_;
    }
  }
  return audio;
}
