#include "sample_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// Room made at Open for this many queued samples, so that the queue does not grow
// while streaming (it holds at most the pool's samples).
constexpr std::size_t kQueueRoom = 256;

std::string Position(ULONGLONG value) { return std::to_string(static_cast<unsigned long long>(value)); }

}  // namespace

SampleWriter::SampleWriter()
    : file_(nullptr),
      owns_file_(false),
      seekable_(false),
      next_position_(0),
      limit_(std::numeric_limits<ULONGLONG>::max()),
      wake_batch_(kWakeBatch),
      pool_size_(0),
      writer_idle_(false),
      closing_(false),
      ended_(false),
      writer_done_(false),
      thread_(nullptr),
      first_pending_(false),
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
  // The gathered writes go to the descriptor: stdio must hold no bytes of its own.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  queue_.reserve(kQueueRoom);
  written_.reserve(kQueueRoom);
  releasing_.reserve(kQueueRoom);
  batch_.reserve(kQueueRoom);
  pieces_.reserve(kQueueRoom);
  closing_ = false;
  ended_ = false;
  writer_done_ = false;
  // Without a thread (the system would not start one) each Write writes its sample.
  thread_ = platform::StartThread(&SampleWriter::WriterMain, this);
  first_pending_ = true;
}

void SampleWriter::SetLimit(ULONGLONG limit) {
  limit_ = limit;
  limit_reached_ = limit == 0;
}

void SampleWriter::SetStart(ULONGLONG position) {
  next_position_ = position;
  if (position >= limit_) limit_reached_ = true;
}

void SampleWriter::SetPoolSize(LONG buffers) {
  const std::size_t pool = buffers > 0 ? static_cast<std::size_t>(buffers) : 1;
  platform::AutoSlimLock hold(&queue_lock_);
  pool_size_ = pool;
  wake_batch_ = std::min(kWakeBatch, pool - pool / 4);
}

HRESULT SampleWriter::Write(IMediaSample* sample, REFERENCE_TIME start, REFERENCE_TIME end, const BYTE* data,
                            LONG length) {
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
    const Queued item{sample, data, static_cast<std::size_t>(count), first};
    sample->AddRef();
    bytes_written_ += count;
    // The first sample reaches the output at once (a station's first byte on disk), not
    // after the writer's wait for a batch.
    const bool first_sample = first_pending_;
    first_pending_ = false;
    if (thread_ == nullptr || first_sample) {
      const bool written = WriteRun(&item, 1);
      sample->Release();
      if (!written) return E_FAIL;
    } else {
      bool wake = false;
      bool by_itself = false;
      {
        platform::AutoSlimLock hold(&queue_lock_);
        by_itself = writer_done_;
        if (!by_itself) {
          queue_.push_back(item);
          // One wake for the first sample of an idle writer, one when a batch is full.
          wake = writer_idle_ || queue_.size() == wake_batch_;
          writer_idle_ = false;
          releasing_.swap(written_);
        }
      }
      if (by_itself) {
        // Past the end (a flush, then more): the thread wrote all before and ended.
        const bool written = WriteRun(&item, 1);
        sample->Release();
        if (!written) return E_FAIL;
      } else {
        if (wake) wake_.WakeOne();
        // Given back on this thread, where the samples were filled: they stay in its cache.
        ReleaseAll(&releasing_);
      }
    }
  }
  if (next_position_ >= limit_) limit_reached_ = true;
  return limit_reached_ || cancelled_ ? S_FALSE : S_OK;
}

DWORD SampleWriter::WriterMain(void* self) {
  static_cast<SampleWriter*>(self)->RunWriter();
  return 0;
}

void SampleWriter::RunWriter() {
  bool lingering = false;  // the writer waits for a batch with a time-out, unannounced
  // The last wait for company brought none: a slow stream (a radio station) has each
  // sample written as it comes, with one wake-up, until samples queue up again.
  bool alone = false;
  queue_lock_.Lock();
  for (;;) {
    if (queue_.empty() && (closing_ || ended_)) break;
    if (queue_.empty() && !lingering) {
      // Nothing for a while: the next sample wakes the writer.
      writer_idle_ = true;
      wake_.Wait(&queue_lock_);
      writer_idle_ = false;
      lingering = true;
      continue;
    }
    // Samples waiting, or some just written: the next batch is waited for a little
    // (the producer wakes the writer only when it is full), then what came is written.
    if (queue_.size() > 1) alone = false;
    if (queue_.size() < wake_batch_ && !closing_ && !ended_ && !alone) {
      const std::size_t before = queue_.size();
      wake_.WaitFor(&queue_lock_, kLatencyMs);
      alone = before > 0 && queue_.size() == before;
    }
    lingering = !queue_.empty();
    if (!lingering) continue;
    batch_.swap(queue_);
    queue_lock_.Unlock();
    WriteBatch(&batch_);
    queue_lock_.Lock();
    written_.insert(written_.end(), batch_.begin(), batch_.end());
    batch_.clear();
    // The streaming thread gives the written samples back at its next Write, unless it
    // may be waiting for one (the pool is out, nearly all of it here) or a write failed.
    if (failed_ || written_.size() + queue_.size() + 1 >= pool_size_) {
      batch_.swap(written_);
      queue_lock_.Unlock();
      ReleaseAll(&batch_);
      queue_lock_.Lock();
    }
  }
  // From now on Write writes for itself; what was written goes back now, as the source
  // may wait for it.
  writer_done_ = true;
  batch_.swap(written_);
  queue_lock_.Unlock();
  ReleaseAll(&batch_);
}

void SampleWriter::ReleaseAll(std::vector<Queued>* samples) {
  for (const Queued& item : *samples) item.sample->Release();
  samples->clear();
}

void SampleWriter::WriteBatch(const std::vector<Queued>* batch) {
  const std::size_t size = batch->size();
  std::size_t begin = 0;
  while (!failed_ && begin < size) {
    // A file takes each run of adjacent samples at its position; anything else takes
    // the bytes in order.
    std::size_t end = seekable_ ? begin + 1 : size;
    while (end < size && (*batch)[end].position == (*batch)[end - 1].position + (*batch)[end - 1].size) ++end;
    if (!WriteRun(batch->data() + begin, end - begin)) break;
    begin = end;
  }
}

bool SampleWriter::WriteRun(const Queued* first, std::size_t count) {
  pieces_.clear();
  for (std::size_t i = 0; i < count; ++i)
    pieces_.push_back(platform::GatherPiece{first[i].data, first[i].size});
  const std::int64_t position = seekable_ ? static_cast<std::int64_t>(first->position) : -1;
  std::string error;
  writing_ = true;
  const bool ok = platform::WriteGathered(file_, pieces_.data(), pieces_.size(), position, &error);
  writing_ = false;
  return ok || Fail(error);
}

void SampleWriter::MarkEnd() {
  end_seen_ = true;
  if (thread_ == nullptr) return;
  {
    platform::AutoSlimLock hold(&queue_lock_);
    ended_ = true;
  }
  wake_.WakeAll();
}

void SampleWriter::Cancel() { cancelled_ = true; }

bool SampleWriter::Close() {
  if (thread_ != nullptr) {
    {
      platform::AutoSlimLock hold(&queue_lock_);
      closing_ = true;
    }
    wake_.WakeAll();
    platform::JoinThread(thread_);  // it writes what is queued first
    thread_ = nullptr;
  }
  ReleaseAll(&written_);
  if (file_ == nullptr) return !failed_;
  writing_ = true;
  errno = 0;
  bool ok = std::fflush(file_) == 0;
  int error = errno;
  if (owns_file_ && std::fclose(file_) != 0) {
    ok = false;
    error = errno;
  }
  writing_ = false;
  file_ = nullptr;
  if (!ok && !failed_) Fail(error != 0 ? std::strerror(error) : "the output could not be closed");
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
