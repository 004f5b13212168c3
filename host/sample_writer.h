// SampleWriter: where the sink filter puts the bytes of the stream. Each sample's bytes
// go to the position its time stamps name, in a file (positioned writes) or, in order,
// on standard output or a pipe. The writer checks that the positions tile the stream
// from its start (0, or where a continued file ends) without gaps or overlaps and
// remembers the first place where they do not; it can stop at a byte limit, writing
// exactly the bytes before it.
//
// Write copies nothing: it holds the sample (a reference) in a queue, and a writer
// thread of its own hands the queued samples to the output in one gathered write. The
// first sample is written at once by Write itself (the thread is idle then, with
// nothing queued), so that a station's first bytes reach the output as they come. The
// streaming thread releases the written samples at its next Write (they were filled
// there: they stay in its cache), the writer thread when the source may be waiting for
// one (nearly all of the pool is written or queued) or a write failed. At the end of the
// stream the thread writes what is queued and ends, so that Close does not wait for it
// (a sample after that, which only a flush allows, is written by Write). The thread is
// woken when a batch is queued; a sample that finds no company is written within
// kLatencyMs (a slow stream reaches a pipe as it comes). The source is held back only
// through its pool of samples: the writer is woken before the queue holds most of the
// pool (SetPoolSize), so it never sits on every sample.
//
// Threads: Write and MarkEnd come from the source's streaming thread, the queries and
// Cancel from the host's thread, the output's writes from the writer thread. A write
// may block for as long as its output does (a pipe nobody reads): the queries and Cancel
// never wait for it, nor does Write after the first sample (whose write finds an output
// that nothing was written to yet). Open and Close are called while no sample can arrive.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/platform.h"

class SampleWriter {
 public:
  // Queued samples that wake the writer at once: half the sink's own pool, so that the
  // source fills the other half meanwhile (fewer on a small pool).
  static constexpr std::size_t kWakeBatch = 128;
  // How long a queued sample may wait for others before it is written alone.
  static constexpr DWORD kLatencyMs = 10;

  SampleWriter();
  ~SampleWriter();
  SampleWriter(const SampleWriter&) = delete;
  SampleWriter& operator=(const SampleWriter&) = delete;

  // Writes into the stream from now on and starts the writer thread; owned: closed by
  // Close; seekable: positioned writes are possible (a file), else the bytes follow each
  // other in order.
  void Open(std::FILE* file, bool owned, bool seekable);
  // Writes no byte at or after this position.
  void SetLimit(ULONGLONG limit);
  // The stream starts at this position (the length of a file it continues), not at 0.
  // Called before the first sample.
  void SetStart(ULONGLONG position);
  // The samples come from a pool of this many: the writer is woken before the queue
  // holds most of them. Called while no sample can arrive.
  void SetPoolSize(LONG buffers);

  // One sample's bytes [start, end) with length bytes at data, which the sample holds:
  // it is kept (a reference) until its bytes are written. S_OK: more are welcome;
  // S_FALSE: the limit is reached or the writer was cancelled, send no more; E_FAIL: the
  // bytes could not be written (see Error()).
  HRESULT Write(IMediaSample* sample, REFERENCE_TIME start, REFERENCE_TIME end, const BYTE* data,
                LONG length);
  // The stream has ended: the writer thread writes what is queued and ends (samples that
  // still come, after a flush, are written by Write itself).
  void MarkEnd();
  // No sample after this one is taken (the program is stopping). Never waits.
  void Cancel();
  // Writes what is queued (unless a write failed), ends the writer thread, flushes and
  // closes; false when any of it failed (the reason in Error()).
  bool Close();

  // Bytes taken for the output (queued or written).
  ULONGLONG BytesWritten() const { return bytes_written_; }
  bool LimitReached() const { return limit_reached_; }
  bool EndSeen() const { return end_seen_; }
  // A write is in progress now (it may be blocked by its output).
  bool Writing() const { return writing_; }
  // A write failed; Error() says why.
  bool Failed() const { return failed_; }
  std::string Error();
  // Where the positions first failed to tile the stream, or empty.
  std::string TilingFault();

 private:
  // A sample waiting for its bytes to be written.
  struct Queued {
    IMediaSample* sample;  // one reference held until the bytes are written
    const BYTE* data;      // the first byte to write, inside the sample
    std::size_t size;      // how many bytes (fewer than the sample's when the limit cut it)
    ULONGLONG position;    // where they belong in the stream
  };

  static DWORD WriterMain(void* self);
  void RunWriter();                                       // writer thread: waits, writes, releases
  void WriteBatch(const std::vector<Queued>* batch);      // writes it, unless a write failed
  static void ReleaseAll(std::vector<Queued>* samples);   // releases them, then holds none
  bool WriteRun(const Queued* first, std::size_t count);  // one gathered write
  void RecordTilingFault(const std::string& fault);
  bool Fail(const std::string& reason);  // always false

  // Touched by the streaming thread only (and by Open/Close while it is idle).
  std::FILE* file_;          // the target, or null before Open/after Close
  bool owns_file_;           // file_ is ours to close (not standard output)
  bool seekable_;            // positioned writes are possible (a file)
  ULONGLONG next_position_;  // the end of the last sample: where the next must start
  ULONGLONG limit_;          // no byte at or after this is written

  // The queue, shared by the streaming thread and the writer thread.
  platform::SlimLock queue_lock_;     // guards the fields below
  platform::ConditionVariable wake_;  // a sample queued, a batch full, or Close
  std::vector<Queued> queue_;         // samples waiting, in the order they came
  std::vector<Queued> written_;       // written, for the streaming thread to release
  std::size_t wake_batch_;            // this many queued wake the writer
  std::size_t pool_size_;             // samples in the pool, 0 when unknown
  bool writer_idle_;                  // the writer waits for a first sample (no time-out)
  bool closing_;                      // Close: write what is queued, then end
  bool ended_;                        // MarkEnd: likewise, so that Close finds the thread gone
  bool writer_done_;                  // the writer thread has ended: each Write writes itself
  platform::ThreadHandle thread_;     // the writer thread, or null (each Write then writes)
  bool first_pending_;                // no sample has been written yet: Write writes the first

  // The streaming thread's own.
  std::vector<Queued> releasing_;  // written samples it is releasing

  // The writer thread's own.
  std::vector<Queued> batch_;                  // the samples being written
  std::vector<platform::GatherPiece> pieces_;  // their bytes, as one gathered write

  // Read by the host's thread at any moment.
  std::atomic<ULONGLONG> bytes_written_;  // bytes taken for the output so far (queued or written)
  std::atomic<bool> limit_reached_;       // every byte before the limit is taken
  std::atomic<bool> end_seen_;            // MarkEnd was called
  std::atomic<bool> failed_;              // a write or the close failed
  std::atomic<bool> cancelled_;           // Cancel was called
  std::atomic<bool> writing_;             // inside a write, fflush or fclose

  platform::CriticalSection text_lock_;  // guards the two texts below (held briefly)
  std::string error_;                    // why it failed
  std::string tiling_fault_;             // the first gap or overlap, described
};
