// The event side of the filter graph manager.
#include "media/graph_events.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace platform {
namespace media {

// Queues what filters report for the host and works out when a stream is complete. Reports enter
// through Notify; QueueLocked stores them, signals the descriptor and wakes waiters, and Get takes
// them out oldest first. EC_COMPLETE reports are also counted, and DeliverCompletionLocked runs
// once enough have come in and the graph is running, from either Notify or SetRunning. One mutex
// guards the state behind the descriptor, and the functions ending in Locked expect the caller to
// hold it. BeginStream has to precede SetRunning, which does nothing while the graph is stopped.
GraphEvents::GraphEvents() { fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

GraphEvents::~GraphEvents() {
  if (fd_ >= 0) close(fd_);
}

void GraphEvents::DrainHandleLocked() {
  std::uint64_t count = 0;
  if (fd_ >= 0) {
    // One read returns the whole counter and resets it to 0. The descriptor is non-blocking, so
    // this cannot hang while the mutex is held.
    ssize_t ignored = read(fd_, &count, sizeof(count));
    (void)ignored;  // EAGAIN: it was not signalled
  }
}

void GraphEvents::QueueLocked(LONG code, LONG_PTR param1, LONG_PTR param2) {
  if ((flags_ & AM_MEDIAEVENT_NONOTIFY) != 0) return;
  bool was_empty = queue_.empty();
  queue_.push_back({code, param1, param2});
  // Only the step from empty to non-empty signals: three events in a row leave the counter at 1.
  if (was_empty && fd_ >= 0) {
    std::uint64_t one = 1;
    ssize_t ignored = write(fd_, &one, sizeof(one));
    (void)ignored;  // cannot overflow: the counter is read back to 0 whenever the queue empties
  }
  changed_.notify_all();
}

void GraphEvents::DeliverCompletionLocked() {
  // Further reports, or another pause and run, must not complete the same stream twice.
  if (complete_delivered_) return;
  complete_delivered_ = true;
  if (complete_by_default_) QueueLocked(EC_COMPLETE, complete_status_, 0);
  // An abort recorded earlier stays the stream's outcome.
  if (completion_ == 0) completion_ = EC_COMPLETE;
  // QueueLocked may have been skipped or have dropped the event, and WaitForCompletion has to wake
  // even then.
  changed_.notify_all();
}

void GraphEvents::BeginStream(std::vector<IBaseFilter*> renderers) {
  std::lock_guard<std::mutex> hold(mutex_);
  phase_ = Phase::Paused;
  renderers_ = std::move(renderers);
  // Only the completion count starts over; events still queued from an earlier stream stay for the
  // host.
  reported_.clear();
  anonymous_reports_ = 0;
  complete_status_ = S_OK;
  all_reported_ = false;
  complete_delivered_ = false;
  completion_ = 0;
}

void GraphEvents::SetRunning(bool running) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (phase_ == Phase::Stopped) return;
  phase_ = running ? Phase::Running : Phase::Paused;
  if (running && all_reported_) DeliverCompletionLocked();
}

void GraphEvents::EndStream() {
  std::lock_guard<std::mutex> hold(mutex_);
  phase_ = Phase::Stopped;
  // A waiter may wake only after the next stream has begun, when the phase no longer shows the
  // stop. The changed count still does.
  ++streams_ended_;
  changed_.notify_all();
}

void GraphEvents::Notify(LONG code, LONG_PTR param1, LONG_PTR param2) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (code != EC_COMPLETE) {
    QueueLocked(code, param1, param2);
    if ((code == EC_ERRORABORT || code == EC_USERABORT) && completion_ == 0) {
      completion_ = code;
      changed_.notify_all();
    }
    return;
  }
  // With default handling cancelled the report is passed on, but counting goes on below, so
  // WaitForCompletion still works.
  if (!complete_by_default_) QueueLocked(code, param1, param2);
  if (phase_ == Phase::Stopped) return;  // a late report of a stream that is over
  auto* reporter = reinterpret_cast<IBaseFilter*>(param2);
  bool known = std::find(renderers_.begin(), renderers_.end(), reporter) != renderers_.end();
  if (known) {
    // A renderer that reports twice counts once.
    if (std::find(reported_.begin(), reported_.end(), reporter) == reported_.end())
      reported_.push_back(reporter);
  } else {
    ++anonymous_reports_;
  }
  if (FAILED(static_cast<HRESULT>(param1)) && SUCCEEDED(complete_status_)) {
    complete_status_ = static_cast<HRESULT>(param1);
  }
  std::size_t needed = std::max<std::size_t>(1, renderers_.size());
  // With two renderers, one named report and one with 0 give 1 + 1 >= 2, which completes the
  // stream.
  if (reported_.size() + anonymous_reports_ >= needed) all_reported_ = true;
  if (all_reported_ && phase_ == Phase::Running) DeliverCompletionLocked();
}

namespace {

// Waits on cv until done() or the timeout; false on timeout.
template <typename Done>
bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& hold, DWORD timeout_ms, Done done) {
  // INFINITE taken as a number would be a timeout of about 49.7 days.
  if (timeout_ms == INFINITE) {
    cv.wait(hold, done);
    return true;
  }
  return cv.wait_for(hold, std::chrono::milliseconds(timeout_ms), done);
}

}  // namespace

HRESULT GraphEvents::Get(LONG* code, LONG_PTR* param1, LONG_PTR* param2, DWORD timeout_ms) {
  if (code == nullptr || param1 == nullptr || param2 == nullptr) return E_POINTER;
  *code = 0;
  *param1 = *param2 = 0;
  std::unique_lock<std::mutex> hold(mutex_);
  // A timeout of 0 makes this a poll: an empty queue answers E_ABORT at once.
  if (!WaitFor(changed_, hold, timeout_ms, [this] { return !queue_.empty(); })) return E_ABORT;
  Event event = queue_.front();
  queue_.pop_front();
  if (queue_.empty()) DrainHandleLocked();
  *code = event.code;
  *param1 = event.param1;
  *param2 = event.param2;
  return S_OK;
}

HRESULT GraphEvents::WaitForCompletion(DWORD timeout_ms, LONG* code) {
  if (code == nullptr) return E_POINTER;
  *code = 0;
  std::unique_lock<std::mutex> hold(mutex_);
  if (phase_ != Phase::Running) return VFW_E_WRONG_STATE;
  const std::uint64_t ended = streams_ended_;
  bool done =
      WaitFor(changed_, hold, timeout_ms, [&] { return completion_ != 0 || streams_ended_ != ended; });
  // Tested before done, so a stop wins over a completion that happened before this thread woke.
  if (streams_ended_ != ended) return VFW_E_WRONG_STATE;
  if (!done) return E_ABORT;
  *code = completion_;
  return S_OK;
}

HRESULT GraphEvents::SetDefaultHandling(LONG code, bool enabled) {
  if (code != EC_COMPLETE) return E_INVALIDARG;  // the only event with a default handling here
  std::lock_guard<std::mutex> hold(mutex_);
  complete_by_default_ = enabled;
  return S_OK;
}

void GraphEvents::SetFlags(LONG flags) {
  std::lock_guard<std::mutex> hold(mutex_);
  flags_ = flags;
  // Events already queued are discarded too, and the descriptor is reset to match the empty queue.
  if ((flags_ & AM_MEDIAEVENT_NONOTIFY) != 0 && !queue_.empty()) {
    queue_.clear();
    DrainHandleLocked();
  }
}

LONG GraphEvents::Flags() {
  std::lock_guard<std::mutex> hold(mutex_);
  return flags_;
}

}  // namespace media
}  // namespace platform
