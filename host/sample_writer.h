// SampleWriter: where the sink filter puts the bytes of the stream. Each sample's bytes
// go to the position its time stamps name, in a file (positioned writes) or, in order,
// on standard output. The writer checks that the positions tile the stream from 0
// without gaps or overlaps and remembers the first place where they do not; it can
// stop at a byte limit, writing exactly the bytes before it.
//
// Threads: Write and MarkEnd come from the source's streaming thread, the queries from
// the host's thread; all of them take the writer's own lock, never the filter's.
#pragma once

#include <cstddef>

#include <cstdio>
#include <string>

#include "platform/platform.h"

class SampleWriter {
 public:
  // The output's buffer: samples are 8 KiB, the writes are made this large.
  static constexpr std::size_t kWriteBufferBytes = 1 << 20;

  SampleWriter();
  ~SampleWriter();
  SampleWriter(const SampleWriter&) = delete;
  SampleWriter& operator=(const SampleWriter&) = delete;

  // Creates (or truncates) the file; false with the reason in Error().
  bool OpenFile(const std::string& path);
  // Writes to standard output (in order only).
  void OpenStandardOutput();
  // Writes no byte at or after this position.
  void SetLimit(ULONGLONG limit);

  // One sample's bytes [start, end) with length bytes at data. S_OK: more are welcome;
  // S_FALSE: the limit is reached, send no more; E_FAIL: the bytes could not be
  // written (see Error()).
  HRESULT Write(REFERENCE_TIME start, REFERENCE_TIME end, const BYTE* data, LONG length);
  // The stream has ended.
  void MarkEnd();
  // Flushes and closes; false when that failed (the reason in Error()).
  bool Close();

  ULONGLONG BytesWritten();
  bool LimitReached();
  bool EndSeen();
  // A write failed; Error() says why.
  bool Failed();
  std::string Error();
  // Where the positions first failed to tile the stream, or empty.
  std::string TilingFault();

 private:
  void RecordTilingFault(const std::string& fault);  // under lock_
  bool Fail(const std::string& reason);              // under lock_; always false

  platform::CriticalSection lock_;  // guards everything below
  std::FILE* file_;                 // the target, or null before Open*/after Close
  bool owns_file_;                  // file_ is ours to close (not standard output)
  bool seekable_;                   // positioned writes are possible (a file)
  ULONGLONG file_position_;         // where the next fwrite lands
  ULONGLONG next_position_;         // the end of the last sample: where the next must start
  ULONGLONG limit_;                 // no byte at or after this is written
  ULONGLONG bytes_written_;         // bytes handed to the file so far
  bool limit_reached_;              // every byte before the limit is written
  bool end_seen_;                   // MarkEnd was called
  bool failed_;                     // a write or the close failed
  std::string error_;               // why it failed
  std::string tiling_fault_;        // the first gap or overlap, described
};
