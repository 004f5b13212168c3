/*
 * Stores and loads the facts about a partial file as a fixed first line and three keyed lines.
 * Write puts the whole text into a new temporary file and renames that into place. Read takes in a
 * bounded amount and accepts it only with the right first line and all three values. It fills the
 * fields as it goes, so after a failure they may have changed.
 */
#include "part_record.h"

#include <cstdint>
#include <cstdio>
#include <sstream>

#include "platform/files.h"
#include "random_tag.h"

namespace {

// The first line, which tells a record from any other file.
const char kFirstLine[] = "inetsrc partial file";
// A record is a few short lines; anything longer is not one.
constexpr std::size_t kMaxRecordBytes = 4096;
// Temporary names tried beside the record before giving up.
constexpr int kTemporaryNameAttempts = 16;

}  // namespace

std::string PartRecord::PathFor(const std::string& partial) { return partial + ".validator"; }

bool PartRecord::Write(const std::string& path, std::string* error) const {
  // Each value takes one line, so url and validator must hold no line break.
  const std::string text = std::string(kFirstLine) + "\nurl " + url + "\nvalidator " + validator +
                           "\nlength " + std::to_string(static_cast<unsigned long long>(length)) + "\n";
  // A reader sees the old record or the new one, never half of one.
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    const std::string temporary = path + "." + RandomTag(attempt) + ".new";
    bool taken = false;
    std::FILE* file = platform::CreateNewFile(temporary, std::string(), &taken, error);
    if (file == nullptr) {
      // Only a name already in use leads to another try; any other failure ends here with the
      // reason from CreateNewFile.
      if (taken) continue;
      return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Closing flushes the buffer, so a full disk may show up only now, and the rename has to wait
    // for it.
    const bool closed = std::fclose(file) == 0;
    if (written && closed && platform::RenameOver(temporary, path, error)) return true;
    if (!written || !closed) *error = "the record could not be written";
    platform::RemoveFile(temporary);
    return false;
  }
  *error = "every temporary name beside it is taken";
  return false;
}

bool PartRecord::Read(const std::string& path, std::string* why) {
  platform::KeptFile found = platform::KeptFile::kFailed;
  std::uint64_t size = 0;
  std::string error;
  std::FILE* file = platform::OpenKeptFile(path, false, &found, &size, &error);
  if (file == nullptr) {
    switch (found) {
      case platform::KeptFile::kMissing:
        *why = "there is no record of its version (" + path + ")";
        break;
      case platform::KeptFile::kLink:
        *why = "its record " + path + " is a link, which is not followed";
        break;
      default:
        *why = "its record " + path + " cannot be read: " + error;
        break;
    }
    return false;
  }
  // One byte more than the limit, so that a file that is too long can be told from one of exactly
  // 4096 bytes.
  std::string text(kMaxRecordBytes + 1, '\0');
  text.resize(std::fread(&text[0], 1, text.size(), file));
  std::fclose(file);
  std::istringstream lines(text);
  std::string line;
  bool recognised = text.size() <= kMaxRecordBytes && std::getline(lines, line) && line == kFirstLine;
  bool has_url = false;
  bool has_validator = false;
  bool has_length = false;
  while (recognised && std::getline(lines, line)) {
    // "length 1234" splits into "length" and "1234"; a line without a space is all key. Unknown
    // keys are passed over, and the last of a repeated key counts.
    const std::size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::string value = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (key == "url") {
      url = value;
      has_url = true;
    } else if (key == "validator") {
      validator = value;
      has_validator = !value.empty();
    } else if (key == "length") {
      // Nineteen digits stay below 2^64, so stoull cannot throw on a value that passes.
      has_length =
          !value.empty() && value.size() <= 19 && value.find_first_not_of("0123456789") == std::string::npos;
      length = has_length ? std::stoull(value) : 0;
    }
  }
  if (recognised && has_url && has_validator && has_length) return true;
  *why = "its record " + path + " is not one inetsrc wrote";
  return false;
}
