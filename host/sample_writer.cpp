#include "sample_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

std::string Position(ULONGLONG value) { return std::to_string(static_cast<unsigned long long>(value)); }

}  // namespace

SampleWriter::SampleWriter()
    : file_(nullptr),
      owns_file_(false),
      seekable_(false),
      file_position_(0),
      next_position_(0),
      limit_(std::numeric_limits<ULONGLONG>::max()),
      bytes_written_(0),
      limit_reached_(false),
      end_seen_(false),
      failed_(false),
      cancelled_(false),
      writing_(false) {}

SampleWriter::~SampleWriter() { Close(); }

void SampleWriter::Open(std::FILE* file, bool owned, bool seekable) {
  file_ = file;
  owns_file_ = owned;
  seekable_ = seekable;
  // Samples are 8 KiB: they are staged here and handed over in writes of up to
  // kWriteBufferBytes. stdio adds no buffer of its own (given none, it would use one of a
  // few KiB and write that often).
  staged_.reserve(kWriteBufferBytes);
  std::setvbuf(file_, nullptr, _IONBF, 0);
}

void SampleWriter::SetLimit(ULONGLONG limit) {
  limit_ = limit;
  limit_reached_ = limit == 0;
}

HRESULT SampleWriter::Write(REFERENCE_TIME start, REFERENCE_TIME end, const BYTE* data, LONG length) {
  if (file_ == nullptr || failed_) return E_FAIL;
  if (cancelled_) return S_FALSE;
  if (start < 0 || length < 0 || end != start + length) {
    RecordTilingFault("a sample of " + std::to_string(length) + " bytes is stamped [" +
                      std::to_string(start) + ", " + std::to_string(end) + ")");
    if (start < 0 || length < 0) return S_OK;  // nowhere to put it
  }
  auto first = static_cast<ULONGLONG>(start);
  if (first > next_position_) {
    RecordTilingFault("gap: bytes " + Position(next_position_) + " to " + Position(first) + " never arrived");
  } else if (first < next_position_) {
    RecordTilingFault("overlap: a sample starts at byte " + Position(first) + ", the previous one ended at " +
                      Position(next_position_));
  }
  next_position_ = first + static_cast<ULONGLONG>(length);
  if (first >= limit_) {
    limit_reached_ = true;
    return S_FALSE;
  }
  ULONGLONG count = static_cast<ULONGLONG>(length);
  if (count > limit_ - first) count = limit_ - first;
  if (count > 0) {
    HRESULT hr = WriteBytes(first, data, count);
    if (FAILED(hr)) return hr;
  }
  if (next_position_ >= limit_) limit_reached_ = true;
  return limit_reached_ || cancelled_ ? S_FALSE : S_OK;
}

HRESULT SampleWriter::WriteBytes(ULONGLONG first, const BYTE* data, ULONGLONG count) {
  if (first != file_position_) {
    if (!seekable_) {
      // Standard output cannot go back or skip: the bytes follow what came before.
    } else if (!FlushStaged()) {
      return E_FAIL;
    } else if (first > static_cast<ULONGLONG>(std::numeric_limits<long>::max()) ||
               std::fseek(file_, static_cast<long>(first), SEEK_SET) != 0) {
      Fail("cannot move to byte " + Position(first) + " of the output");
      return E_FAIL;
    } else {
      file_position_ = first;
    }
  }
  if (staged_.size() + count > kWriteBufferBytes && !FlushStaged()) return E_FAIL;
  if (count >= kWriteBufferBytes) {
    if (!Put(data, static_cast<std::size_t>(count))) return E_FAIL;
  } else {
    staged_.insert(staged_.end(), data, data + count);
  }
  file_position_ += count;
  bytes_written_ += count;
  return S_OK;
}

bool SampleWriter::Put(const BYTE* data, std::size_t count) {
  writing_ = true;
  size_t written = std::fwrite(data, 1, count, file_);
  int error = errno;
  writing_ = false;
  if (written != count) return Fail(std::strerror(error));
  return true;
}

bool SampleWriter::FlushStaged() {
  bool ok = staged_.empty() || Put(staged_.data(), staged_.size());
  staged_.clear();
  return ok;
}

void SampleWriter::MarkEnd() { end_seen_ = true; }

void SampleWriter::Cancel() { cancelled_ = true; }

bool SampleWriter::Close() {
  if (file_ == nullptr) return !failed_;
  if (!failed_) FlushStaged();
  writing_ = true;
  bool ok = std::fflush(file_) == 0;
  if (owns_file_ && std::fclose(file_) != 0) ok = false;
  int error = errno;
  writing_ = false;
  file_ = nullptr;
  if (!ok && !failed_) Fail(std::strerror(error));
  return !failed_;
}

std::string SampleWriter::Error() {
  platform::AutoLock hold(&text_lock_);
  return error_;
}

std::string SampleWriter::TilingFault() {
  platform::AutoLock hold(&text_lock_);
  return tiling_fault_;
}

void SampleWriter::RecordTilingFault(const std::string& fault) {
  platform::AutoLock hold(&text_lock_);
  if (tiling_fault_.empty()) tiling_fault_ = fault;
}

bool SampleWriter::Fail(const std::string& reason) {
  {
    platform::AutoLock hold(&text_lock_);
    if (!failed_) error_ = reason;
  }
  failed_ = true;
  return false;
}
