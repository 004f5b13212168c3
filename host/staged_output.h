// StagedOutput: where a fetch writes, chosen so that the output is never wrong.
// - "-": standard output, in order.
// - A device or a pipe: written as it is, never replaced.
// - Anything else: the bytes go into a partial file beside the final target (a link
//   named FILE is followed to the file it leads to, which is written, the link kept),
//   created new for this fetch alone: FILE.part when that name is free, else
//   FILE.<random>.part; an existing name, a planted link among them, is never opened.
//   It has the replaced file's permission bits. Only a complete transfer is moved
//   onto FILE (Commit); anything else keeps the partial file (KeepPartial).
// - Continuing (--continue): FILE.part, kept by an earlier fetch, is opened without
//   following a link at its name (FindKept) and written on from its end, or from 0 when
//   the fetch cannot continue it; a link there is never followed (a new partial file is
//   made as above).
// The partial file of a resource that can be asked for a range has its PartRecord beside
// it (KeepRecord); it goes with the partial file, and stays while the partial file does.
#pragma once

#include <cstdio>
#include <string>

#include "part_record.h"
#include "platform/platform.h"

class SampleWriter;

class StagedOutput {
 public:
  StagedOutput() = default;
  ~StagedOutput();
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;

  // Before Open, for --continue: takes FILE.part, the partial file of `output` that an
  // earlier fetch kept, and its record. True when it can be continued: a plain file of one
  // name with bytes in it, and a record of the same URL (`url`, as shown) and a length it
  // does not exceed. False with why in words otherwise; a partial file that could be
  // opened is still taken, and written from 0.
  bool FindKept(const std::string& output, const std::string& url, std::string* why);
  // What FindKept took: the partial file's size and its record.
  ULONGLONG KeptSize() const { return kept_size_; }
  const PartRecord& KeptRecord() const { return kept_record_; }
  const std::string& KeptPath() const { return kept_path_; }

  // Opens the output and hands it to the writer; false with a one-line reason. A partial
  // file FindKept took is written from `from` (its size, or 0: it is emptied).
  bool Open(const std::string& output, SampleWriter* writer, std::string* error, ULONGLONG from = 0);
  // After Open: the record of the resource's version beside the partial file, or none
  // (null: one there is removed). False with the reason when it could not be written.
  bool KeepRecord(const PartRecord* record, std::string* error);
  // After the writer's Close: the partial file takes the target's place.
  bool Commit(std::string* error);
  // Before Commit: the partial file is to take this name instead (a file in the same
  // folder), as a recording's part named after what it turned out to hold.
  void SetTarget(const std::string& target) { target_ = target; }
  const std::string& Target() const { return target_; }
  // After the writer's Close, for a fetch that did not complete: the partial file's path
  // when it holds bytes (it is kept, with its record), else empty (an empty one is
  // removed). `bytes_written`: this fetch's, after where it started.
  std::string KeepPartial(unsigned long long bytes_written);

  bool Staged() const { return staged_; }
  // Where the bytes are written now: the partial file, the device, or "standard output".
  const std::string& WrittenPath() const { return written_; }

 private:
  bool staged_ = false;        // a partial file is written, to be moved onto target_
  std::string target_;         // the file a complete transfer ends up in
  std::string written_;        // the file written now (the partial file when staged)
  ULONGLONG from_ = 0;         // where the partial file's writing started
  std::FILE* kept_ = nullptr;  // the partial file FindKept took, until Open hands it on; owned
  std::string kept_path_;      // its name
  ULONGLONG kept_size_ = 0;    // its size when taken
  PartRecord kept_record_;     // its record, when FindKept returned true
};
