// MetadataSplitter: takes ICY metadata out of a stream that carries it. Such a stream
// sends, after every `interval` bytes of audio, one length byte (the block's length in
// units of 16 bytes, 0 for none) and then that many bytes of metadata. The splitter works
// in place on each read as it comes, whatever the reads' sizes, so the audio stays in the
// sample's buffer and a block may be split across reads and samples.
//
// One answer's stream from its first byte: Start again for each answer (a reconnect).
// The worker's alone.
#pragma once

#include "platform/platform.h"

class MetadataSplitter {
 public:
  // The largest block: a length byte of 255.
  static constexpr DWORD kMaxBlock = 255 * 16;

  // Told of each whole block of metadata in the order they came.
  class BlockSink {
   public:
    // `audio_before`: the audio bytes of the current Split's output that came before it.
    virtual void TakeBlock(const BYTE* block, DWORD size, DWORD audio_before) = 0;

   protected:
    ~BlockSink() = default;
  };

  MetadataSplitter();
  // A new answer's stream; `interval` 0: it carries no metadata and every byte is audio.
  void Start(DWORD interval);
  // Takes the metadata out of the `size` bytes at `data`: returns how many audio bytes are
  // now at the start of `data`, in their order. Each block that ends in these bytes goes to
  // `sink`; a block of length 0 carries nothing and goes nowhere.
  DWORD Split(BYTE* data, DWORD size, BlockSink* sink);
  DWORD Interval() const { return interval_; }

 private:
  DWORD interval_;         // audio bytes between blocks; 0: no metadata
  DWORD audio_left_;       // audio bytes before the next length byte
  DWORD block_left_;       // metadata bytes of the current block still to come
  DWORD block_size_;       // metadata bytes of the current block kept so far
  BYTE block_[kMaxBlock];  // the current block
};
