// StreamFacts: what the filter knows of the stream it delivers, in one place. The
// content type the sniffer found (kept for the filter's life: a later run does not ask
// the sniffer again), the body's length from the response's head, and this run's header
// length and bytes delivered.
//
// Written where they pass: Load sets the length and starts the count again; the pin's
// worker starts each run and takes each sample (the first buffer of a run goes through the
// sniffing rules). Read by the interfaces on any thread. The run's counters are guarded by
// a leaf lock; the content type is written once and the length is atomic. The facts
// outlive the response they came from, so a host's question never reaches a response
// that Load is replacing.
#pragma once

#include <atomic>

#include "platform/platform.h"

class StreamFacts {
 public:
  StreamFacts();
  ~StreamFacts();
  StreamFacts(const StreamFacts&) = delete;
  StreamFacts& operator=(const StreamFacts&) = delete;

  // Load: the new response's length (0 when it names none) and a count from 0; a failed
  // Load leaves no length (the count stays, as the run left it).
  void Loaded(ULONGLONG length);
  void ClearLength() { length_ = 0; }
  // The worker, as a run starts: nothing delivered, the first buffer still to come.
  void StartRun();
  // The worker, with the `size` bytes at `data` of the sample about to be delivered: on a
  // run's first, the header length and, while there is none, the sniffed content type.
  // The sample's positions in this run: [*start, *end).
  void TakeSample(const BYTE* data, DWORD size, REFERENCE_TIME* start, REFERENCE_TIME* end);

  // The content type sniffed so far, or null.
  const WCHAR* ContentType() const { return content_type_.load(); }
  // Stores an owned, printable copy (see printable_text.h) unless one is set; it stays
  // unset if the copy cannot be made.
  void SetContentType(const WCHAR* content_type);
  // The body's length, 0 when unknown.
  ULONGLONG Length() const { return length_.load(); }
  // Bytes delivered in this run, the next sample's start.
  ULONGLONG BytesReceived();
  // The header-length rule's result on this run's first buffer (0 before it).
  LONG HeaderLength();

 private:
  std::atomic<WCHAR*> content_type_;  // set once, by the sniffer; owned, or null
  std::atomic<ULONGLONG> length_;     // the body's Content-Length, 0 when unknown; set by Load
  platform::CriticalSection lock_;    // leaf lock over the three fields below
  ULONGLONG byte_count_;              // bytes delivered in this run; the next sample's start
  LONG header_length_;                // the header-length rule's result on the first buffer
  bool first_buffer_;                 // true until this run's first non-empty buffer is examined
};
