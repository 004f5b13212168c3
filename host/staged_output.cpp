/*
 * Chooses the stream a fetch writes to and settles what becomes of it afterwards. Open takes one
 * of four routes (a kept partial file, standard output, a device, a newly created partial file)
 * and gives the stream to the SampleWriter. The two routes through a partial file set staged_;
 * without it KeepRecord, Commit and KeepPartial do nothing. FindKept, when used, comes before
 * Open, and Commit or KeepPartial comes after the writer's Close.
 */
#include "staged_output.h"

#include <cstdint>
#include <cstdio>

#include "platform/console.h"
#include "platform/files.h"
#include "random_tag.h"
#include "sample_writer.h"

namespace {

// Random names tried after FILE.part is taken; one of them being taken too means
// someone plants names: give up then.
constexpr int kRandomNameAttempts = 16;

}  // namespace

StagedOutput::~StagedOutput() {
  // Open clears kept_ once the writer has the file, so this closes one that was taken but never
  // handed on.
  if (kept_ != nullptr) std::fclose(kept_);
}

bool StagedOutput::FindKept(const std::string& output, const std::string& url, std::string* why) {
  kept_path_ = platform::FinalPath(output) + ".part";
  platform::KeptFile found = platform::KeptFile::kFailed;
  std::uint64_t size = 0;
  std::string error;
  kept_ = platform::OpenKeptFile(kept_path_, true, &found, &size, &error);
  switch (found) {
    case platform::KeptFile::kOpened:
      break;
    case platform::KeptFile::kMissing:
      *why = "there is no partial file " + kept_path_ + " to continue";
      return false;
    case platform::KeptFile::kLink:
      *why = kept_path_ + " is a link: it is not followed, nor continued";
      return false;
    case platform::KeptFile::kNotPlain:
      *why = kept_path_ + " is not a plain file of one name: it is not continued";
      return false;
    case platform::KeptFile::kFailed:
      *why = "cannot open " + kept_path_ + ": " + error;
      return false;
  }
  // From here on a false return leaves kept_ open, so a later Open still reuses the file, from 0
  // if the caller passes no position.
  kept_size_ = size;
  if (size == 0) {
    *why = kept_path_ + " is empty";
    return false;
  }
  if (!kept_record_.Read(PartRecord::PathFor(kept_path_), why)) {
    *why = kept_path_ + " cannot be continued: " + *why;
    return false;
  }
  if (kept_record_.url != url) {
    *why = kept_path_ + " holds part of another URL (" + kept_record_.url + ")";
    return false;
  }
  // Equal is accepted: 1000 bytes of a 1000-byte resource pass, 1001 do not.
  if (size > kept_record_.length) {
    *why = kept_path_ + " is longer than the resource it holds part of";
    return false;
  }
  return true;
}

bool StagedOutput::Open(const std::string& output, SampleWriter* writer, std::string* error, ULONGLONG from) {
  if (kept_ != nullptr) {
    // What is not continued is emptied: bytes of two versions never meet in one file.
    if (!platform::ResizeFile(kept_, from, error)) {
      *error = "cannot write " + kept_path_ + ": " + *error;
      return false;
    }
    writer->Open(kept_, true, true);
    // The writer has the stream now; left set, the pointer would make the destructor close it too.
    kept_ = nullptr;
    target_ = platform::FinalPath(output);
    staged_ = true;
    written_ = kept_path_;
    from_ = from;
    return true;
  }
  if (output == "-") {
    platform::SetBinaryStandardOutput();
    writer->Open(stdout, false, false);
    written_ = "standard output";
    return true;
  }
  const platform::PathKind kind = platform::KindOfPath(output);
  if (kind == platform::PathKind::kDirectory) {
    *error = output + " is a directory; name a file in it";
    return false;
  }
  // Written in place: staged_ stays false, so Commit has nothing to rename.
  if (kind == platform::PathKind::kOther) {
    std::FILE* file = platform::OpenForWriting(output, error);
    if (file == nullptr) {
      *error = "cannot write " + output + ": " + *error;
      return false;
    }
    writer->Open(file, true, false);
    written_ = output;
    return true;
  }
  target_ = platform::FinalPath(output);
  const std::string model = kind == platform::PathKind::kRegular ? target_ : std::string();
  // Attempt 0 is the plain FILE.part, and attempts 1 to 16 are random names: 17 tries in all.
  for (int attempt = 0; attempt <= kRandomNameAttempts; ++attempt) {
    std::string partial = attempt == 0 ? target_ + ".part" : target_ + "." + RandomTag(attempt) + ".part";
    bool taken = false;
    std::FILE* file = platform::CreateNewFile(partial, model, &taken, error);
    if (file != nullptr) {
      writer->Open(file, true, true);
      staged_ = true;
      written_ = partial;
      return true;
    }
    // Another name helps only against a name already in use; any other failure ends the search at
    // once.
    if (!taken) {
      *error = "cannot create " + partial + ": " + *error;
      return false;
    }
  }
  *error = "cannot create a partial file beside " + target_ + ": every name tried is taken";
  return false;
}

bool StagedOutput::KeepRecord(const PartRecord* record, std::string* error) {
  if (!staged_) return true;
  const std::string path = PartRecord::PathFor(written_);
  if (record == nullptr) {
    // One left by an earlier fetch would name a version this partial file does not hold.
    platform::RemoveFile(path);
    return true;
  }
  return record->Write(path, error);
}

bool StagedOutput::Commit(std::string* error) {
  if (!staged_) return true;
  // The record goes only after the rename has succeeded: a failed one leaves the partial file and
  // its record together, to be continued later.
  if (platform::RenameOver(written_, target_, error)) {
    platform::RemoveFile(PartRecord::PathFor(written_));
    return true;
  }
  *error = "cannot rename " + written_ + " to " + target_ + ": " + *error;
  return false;
}

std::string StagedOutput::KeepPartial(unsigned long long bytes_written) {
  if (!staged_) return {};
  // The sum counts what was there before: a file continued from 500 that gained nothing still
  // holds 500 bytes and is kept.
  if (from_ + bytes_written == 0) {
    platform::RemoveFile(written_);
    platform::RemoveFile(PartRecord::PathFor(written_));
    return {};
  }
  return written_;
}
