// SampleWriter: where the sink filter puts the bytes of the stream. Each sample's bytes
// go to the position its time stamps name, in a file (positioned writes) or, in order,
// on standard output or a pipe. The writer checks that the positions tile the stream
// from 0 without gaps or overlaps and remembers the first place where they do not; it
// can stop at a byte limit, writing exactly the bytes before it.
//
// Threads: Write and MarkEnd come from the source's streaming thread, the queries and
// Cancel from the host's thread. A write may block for as long as its output does (a
// pipe nobody reads): the queries and Cancel never wait for it. Open and Close are
// called while no sample can arrive.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"

class SampleWriter {
 public:
  // The writer's own output buffer: samples are 8 KiB, the writes are made this large.
  static constexpr std::size_t kWriteBufferBytes = 1 << 20;

  SampleWriter();
  ~SampleWriter();
  SampleWriter(const SampleWriter&) = delete;
  SampleWriter& operator=(const SampleWriter&) = delete;

  // Writes into the stream from now on; owned: closed by Close; seekable: positioned
  // writes are possible (a file), else the bytes follow each other in order.
  void Open(std::FILE* file, bool owned, bool seekable);
  // Writes no byte at or after this position.
  void SetLimit(ULONGLONG limit);

  // One sample's bytes [start, end) with length bytes at data. S_OK: more are welcome;
  // S_FALSE: the limit is reached or the writer was cancelled, send no more; E_FAIL: the
  // bytes could not be written (see Error()).
  HRESULT Write(REFERENCE_TIME start, REFERENCE_TIME end, const BYTE* data, LONG length);
  // The stream has ended.
  void MarkEnd();
  // No sample after this one is written (the program is stopping). Never waits.
  void Cancel();
  // Flushes and closes; false when that failed (the reason in Error()).
  bool Close();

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
  HRESULT WriteBytes(ULONGLONG first, const BYTE* data, ULONGLONG count);  // streaming thread
  // Hands bytes to file_ / the staged bytes, then none are staged; false (failed) when
  // that failed.
  bool Put(const BYTE* data, std::size_t count);
  bool FlushStaged();
  void RecordTilingFault(const std::string& fault);
  bool Fail(const std::string& reason);  // always false

  // Touched by the streaming thread only (and by Open/Close while it is idle).
  std::FILE* file_;           // the target, or null before Open/after Close
  bool owns_file_;            // file_ is ours to close (not standard output)
  bool seekable_;             // positioned writes are possible (a file)
  ULONGLONG file_position_;   // where the next byte taken lands (after the staged ones)
  std::vector<BYTE> staged_;  // bytes taken but not yet handed to file_; they end at file_position_
  ULONGLONG next_position_;   // the end of the last sample: where the next must start
  ULONGLONG limit_;           // no byte at or after this is written

  // Read by the host's thread at any moment.
  std::atomic<ULONGLONG> bytes_written_;  // bytes taken for the output so far (staged or written)
  std::atomic<bool> limit_reached_;       // every byte before the limit is written
  std::atomic<bool> end_seen_;            // MarkEnd was called
  std::atomic<bool> failed_;              // a write or the close failed
  std::atomic<bool> cancelled_;           // Cancel was called
  std::atomic<bool> writing_;             // inside fwrite or fflush

  platform::CriticalSection text_lock_;  // guards the two texts below (held briefly)
  std::string error_;                    // why it failed
  std::string tiling_fault_;             // the first gap or overlap, described
};
