// StreamFacts: what the filter knows of the stream it delivers, in one place. The
// content type the sniffer found (kept for the filter's life: a later run does not ask
// the sniffer again), the body's length from the response's head, this run's header
// length and stream bytes delivered (the samples' positions: audio alone when metadata is
// taken out; the body bytes taken from the server are the response's count), where the
// transfer stands, and the drops and returns of a live stream.
//
// Written where they pass: Load sets the length and starts the count again; the pin's
// worker starts each run and takes each sample (the first buffer of a run goes through the
// sniffing rules) and sets the transfer's state before it sends the end of the stream, so
// that a host that sees the end finds the state already set. Read by the interfaces on
// any thread. The run's counters are guarded by
// a leaf lock; the content type is written once and the length is atomic. The facts
// outlive the response they came from, so a host's question never reaches a response
// that Load is replacing.
#pragma once

#include <atomic>

#include "inetsource/inetsource.h"
#include "platform/platform.h"

class StreamFacts {
 public:
  StreamFacts();
  ~StreamFacts();
  StreamFacts(const StreamFacts&) = delete;
  StreamFacts& operator=(const StreamFacts&) = delete;

  // Load: the new response's length (0 when it names none), the position its body starts
  // at in the resource (0 unless a part was asked for), where each run's count starts, the
  // state open, no reconnects; a failed Load leaves no length and no state (the count
  // stays, as the run left it).
  void Loaded(ULONGLONG length, ULONGLONG start = 0);
  void ClearLength();
  // The worker, as a run starts: nothing delivered, the first buffer still to come.
  void StartRun();
  // The worker, with the `size` bytes at `data` of the sample about to be delivered: on a
  // run's first, the header length and, while there is none, the sniffed content type
  // (not for a body that starts inside the resource: its first bytes head nothing).
  // The sample's positions in this run: [*start, *end).
  void TakeSample(const BYTE* data, DWORD size, REFERENCE_TIME* start, REFERENCE_TIME* end);

  // The content type sniffed so far, or null.
  const WCHAR* ContentType() const { return content_type_.load(); }
  // Stores an owned, printable copy (see printable_text.h) unless one is set; it stays
  // unset if the copy cannot be made.
  void SetContentType(const WCHAR* content_type);
  // The body's length, 0 when unknown.
  ULONGLONG Length() const { return length_.load(); }
  // IInternetSourceInfo's answers, the same on every filter that reports these facts:
  // the length when it fits 32 bits (else 0, as good as unknown to a 32-bit caller), and
  // the content type in task memory (E_FAIL before one is known).
  HRESULT GetTotalLength(ULONG* length) const;
  HRESULT GetContentType(LPWSTR* content_type) const;
  // The next sample's start: the body's start position and the bytes delivered in this run.
  ULONGLONG BytesReceived();
  // The header-length rule's result on this run's first buffer (0 before it).
  LONG HeaderLength();

  // Where the transfer stands, and why it failed (S_OK unless failed).
  void SetState(INETSOURCE_STATE state, HRESULT failure);
  INETSOURCE_STATE State(HRESULT* failure);
  // A live stream came back after a gap of `gap_ms`.
  void AddReconnect(DWORD gap_ms);
  void Reconnects(ULONG* count, ULONGLONG* gap_ms);

 private:
  std::atomic<WCHAR*> content_type_;  // set once, by the sniffer; owned, or null
  std::atomic<ULONGLONG> length_;     // the body's Content-Length, 0 when unknown; set by Load
  platform::CriticalSection lock_;    // leaf lock over the fields below
  ULONGLONG start_;                   // where the loaded body starts in the resource; set by Load
  ULONGLONG byte_count_;              // start_ and the bytes delivered in this run; the next sample's start
  LONG header_length_;                // the header-length rule's result on the first buffer
  bool first_buffer_;                 // true until this run's first non-empty buffer is examined
  INETSOURCE_STATE state_;            // where the transfer stands
  HRESULT failure_;                   // why it failed, for INETSOURCE_STATE_FAILED
  ULONG reconnects_;                  // returns of a live stream since Load
  ULONGLONG gap_ms_;                  // their gaps, added up
};
