// StagedOutput: where a fetch writes, chosen so that the output is never wrong.
// - "-": standard output, in order.
// - A device or a pipe: written as it is, never replaced.
// - Anything else: the bytes go into a partial file beside the final target (a link
//   named FILE is followed to the file it leads to, which is written, the link kept),
//   created new for this fetch alone: FILE.part when that name is free, else
//   FILE.<random>.part; an existing name, a planted link among them, is never opened.
//   It has the replaced file's permission bits. Only a complete transfer is moved
//   onto FILE (Commit); anything else keeps the partial file (KeepPartial).
#pragma once

#include <string>

class SampleWriter;

class StagedOutput {
 public:
  // Opens the output and hands it to the writer; false with a one-line reason.
  bool Open(const std::string& output, SampleWriter* writer, std::string* error);
  // After the writer's Close: the partial file takes the target's place.
  bool Commit(std::string* error);
  // Before Commit: the partial file is to take this name instead (a file in the same
  // folder), as a recording's part named after what it turned out to hold.
  void SetTarget(const std::string& target) { target_ = target; }
  const std::string& Target() const { return target_; }
  // After the writer's Close, for a fetch that did not complete: the partial file's path
  // when it holds bytes (it is kept), else empty (an empty one is removed).
  std::string KeepPartial(unsigned long long bytes_written);

  bool Staged() const { return staged_; }
  // Where the bytes are written now: the partial file, the device, or "standard output".
  const std::string& WrittenPath() const { return written_; }

 private:
  bool staged_ = false;  // a partial file is written, to be moved onto target_
  std::string target_;   // the file a complete transfer ends up in
  std::string written_;  // the file written now (the partial file when staged)
};
