/*
 * Chooses where a fetch's bytes go and settles the result afterwards. Open hands the writer
 * standard output, a device or a newly created partial file; only the last sets staged_, and
 * without it Commit succeeds at once and KeepPartial returns nothing. After the writer has closed,
 * the caller uses Commit for a complete transfer or KeepPartial for any other.
 */
#include "staged_output.h"

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "platform/console.h"
#include "platform/files.h"
#include "sample_writer.h"

namespace {

// Random names tried after FILE.part is taken; one of them being taken too means
// someone plants names: give up then.
constexpr int kRandomNameAttempts = 16;

// Six characters that differ between processes and attempts.
std::string RandomTag(int attempt) {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  auto seed = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  // The address of a local and the attempt number are mixed into the clock value, so two attempts
  // within one clock tick still get different seeds.
  seed ^= static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&seed)) +
          static_cast<unsigned long long>(attempt) * 0x9E3779B97F4A7C15ull;
  std::string tag;
  for (int i = 0; i < 6; ++i) {
    seed ^= seed >> 33;
    seed *= 0xFF51AFD7ED558CCDull;
    seed ^= seed >> 29;
    // sizeof counts the terminator; without the - 1 a tag could contain a null character.
    tag.push_back(kAlphabet[seed % (sizeof kAlphabet - 1)]);
  }
  return tag;
}

}  // namespace

bool StagedOutput::Open(const std::string& output, SampleWriter* writer, std::string* error) {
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
  // The model is the existing file whose permission bits the partial file takes; it is empty when
  // there is no file to replace.
  const std::string model = kind == platform::PathKind::kRegular ? target_ : std::string();
  // Attempt 0 tries the plain .part name and 1 to 16 the random ones, 17 names in all.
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
    // Only a taken name is worth another try; any other failure ends the search with its reason.
    if (!taken) {
      *error = "cannot create " + partial + ": " + *error;
      return false;
    }
  }
  *error = "cannot create a partial file beside " + target_ + ": every name tried is taken";
  return false;
}

bool StagedOutput::Commit(std::string* error) {
  if (!staged_) return true;
  if (platform::RenameOver(written_, target_, error)) return true;
  *error = "cannot rename " + written_ + " to " + target_ + ": " + *error;
  return false;
}

std::string StagedOutput::KeepPartial(unsigned long long bytes_written) {
  if (!staged_) return {};
  if (bytes_written == 0) {
    platform::RemoveFile(written_);
    return {};
  }
  return written_;
}
