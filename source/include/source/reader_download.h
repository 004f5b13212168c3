// ReaderDownload: the body of one loaded resource, fetched in the background into a
// ReaderCache and read at any position, for the reader's pull pin.
//
// A fetcher is a thread reading one HttpResponse in order into the cache, ahead of the
// reads it serves and no further, so memory stays bounded (the cache's pool and a read
// buffer per fetcher) whatever the body's size. How far ahead grows with the reads that
// follow it, from a window after a move to kReadAheadBytes: a parser that jumps somewhere
// for a few bytes and back has little fetched there to crowd out what it reads next. The first fetcher starts
// with the response Load opened, at byte 0. A read whose bytes are neither held nor
// coming soon (within kNearBytes of a fetcher) moves a fetcher there: the one used least
// recently, which reopens the resource at that position with a Range request (see
// RangeOpener) when the server takes ranges. Without ranges there is one fetcher, reads
// ahead wait for it, and a read behind what the cache still holds starts it again from 0
// with a new GET (the answer must be of the same length and version).
//
// A read blocks until its bytes are held, the transfer fails for them (the read fails
// with its HRESULT: never zeros, never a short read but at the end; the next read of
// them asks the server again), CutWaits (a flush or a stop) or Abort cuts it short.
// Breaks are resumed by the response itself.
//
// Threads: Read from any number of threads at once; CutWaits and Abort from any. The
// fetchers take the lock only to hand bytes over and to look for work.
#pragma once

#include "platform/platform.h"
#include "source/reader_cache.h"
#include "source/secret_text.h"

class HttpResponse;

class ReaderDownload {
 public:
  static constexpr int kFetchers = 2;
  // The furthest a fetcher reads ahead of the reads it serves.
  static constexpr ULONGLONG kReadAheadBytes = 3 * 1024 * 1024;
  // A read this far ahead of a fetcher waits for it rather than asking anew.
  static constexpr ULONGLONG kNearBytes = 1024 * 1024;
  // The most of the body one answer is asked for (see HttpResponse::SetWindow): a fetcher
  // moved elsewhere leaves at most this much unread behind it.
  static constexpr ULONGLONG kWindowBytes = 256 * 1024;
  // The largest read a fetcher makes at once.
  static constexpr DWORD kFetchBytes = 64 * 1024;

  explicit ReaderDownload(HINTERNET session);
  // Stops the fetchers (interrupting their waits for the network) and frees everything.
  ~ReaderDownload();
  ReaderDownload(const ReaderDownload&) = delete;
  ReaderDownload& operator=(const ReaderDownload&) = delete;

  // Takes over `first`, which Open opened on `url` with the credentials given (kept for a
  // new GET when the server takes no ranges), a body of known length, and whose first
  // `count` bytes, already read, are `head`. Starts the fetchers. E_OUTOFMEMORY, or
  // E_FAIL when no thread could be started; `first` is owned from the call on either way.
  HRESULT Start(HttpResponse* first, const BYTE* head, DWORD count, const WCHAR* url, const WCHAR* user,
                const WCHAR* password);

  // The body's length, and the bytes received without a gap from byte 0.
  ULONGLONG Length() const { return length_; }
  ULONGLONG Available();
  // Whether reads anywhere are served by Range requests.
  bool TakesRanges() const { return can_reopen_; }

  // Reads `size` bytes from `position` into `out`: S_OK with all of them; S_FALSE with
  // those up to the end when the body ends first (*got tells how many); a failure
  // otherwise (VFW_E_WRONG_STATE when cut short, E_ABORT after Abort, the transfer's
  // failure), with *got 0.
  HRESULT Read(ULONGLONG position, DWORD size, BYTE* out, DWORD* got) {
    return Read(position, size, out, got, Cuts());
  }
  // The same, cut short also by a CutWaits that came after Cuts() gave `cuts_seen`.
  HRESULT Read(ULONGLONG position, DWORD size, BYTE* out, DWORD* got, LONG cuts_seen);
  // Cuts short every read waiting now; they fail with VFW_E_WRONG_STATE. Reads that
  // start later wait again.
  void CutWaits();
  // How many CutWaits calls there have been.
  LONG Cuts();
  // Ends the transfer: reads of bytes not held fail with E_ABORT from now on.
  void Abort();

 private:
  struct Fetcher {
    ReaderDownload* owner;          // the download it works for
    int index;                      // its number, also its mark in the cache
    platform::ThreadHandle thread;  // its thread, or null
    HttpResponse* response;         // the response it reads (owned), or null
    HttpResponse* opening;          // a response it is opening (owned by its thread), or null
    ULONGLONG position;             // the position of the next byte it reads
    ULONGLONG wanted_until;         // it reads up to here, then waits for reads to want more
    ULONGLONG since;                // where it began reading for the reads it serves (its move)
    bool move;                      // a read wants it at move_to
    ULONGLONG move_to;              // where
    HRESULT failure;                // its response failed at position; S_OK: it did not
    bool failure_told;              // a read has failed with it: the next one tries again
    ULONGLONG used;                 // use counter value when a read last relied on it
    BYTE* buffer;                   // kFetchBytes for its reads, owned
  };

  static DWORD Run(void* fetcher);
  void Fetch(Fetcher* fetcher);
  // Opens a response for `fetcher` at `position` (without the lock); the failure, or S_OK
  // with *opened.
  HRESULT OpenFor(Fetcher* fetcher, ULONGLONG position, HttpResponse** opened);
  // The fetcher a read of `position` waits for, moving one there when none comes; under the lock.
  Fetcher* Serve(ULONGLONG position);
  // How far `fetcher` is to read for reads that have got up to `end`.
  static ULONGLONG WantedUntil(const Fetcher& fetcher, ULONGLONG end);
  void MoveTo(Fetcher* fetcher, ULONGLONG position);
  void StopFetchers();

  const HINTERNET session_;  // the filter's session, not owned
  WCHAR* url_;               // the URL Load opened (owned), for a new GET without ranges
  SecretText user_;          // its credentials
  SecretText password_;      // wiped when freed
  HttpResponse* first_;      // the response Load opened: the resource's final URL and version
                             // (owned; read by the first fetcher while no Range is possible)
  ULONGLONG length_;         // the body's length
  WCHAR validator_[256];     // the version's validator, for a new GET; empty: none
  bool can_reopen_;          // the server takes ranges (and names a version)

  platform::SlimLock lock_;           // guards everything below, and the cache
  platform::ConditionVariable wake_;  // bytes came, a fetch failed, a read wants more, a cut
  ReaderCache cache_;                 // the bytes held
  Fetcher fetchers_[kFetchers];       // the fetchers (the first alone without ranges)
  int fetcher_count_;                 // how many run
  ULONGLONG contiguous_;              // bytes received without a gap from 0
  ULONGLONG uses_;                    // use counter for the fetchers
  LONG cuts_;                         // CutWaits calls: a read that began before one fails
  bool aborted_;                      // Abort was called
  bool quit_;                         // the fetchers are to end
};
