#include "graph_run.h"

#include "platform/console.h"
#include "sample_writer.h"
#include "text.h"

namespace {

// How long one wait for a graph event lasts: while the transfer runs, as long as the
// progress line's interval, which is as long as a Ctrl-C may go unanswered (an event
// ends the wait at once, and a station left playing all day wakes the host four times a
// second, no more); while the last bytes drain, short.
constexpr LONG kEventWaitMs = 250;
constexpr LONG kDrainEventWaitMs = 20;
constexpr double kProgressIntervalSeconds = kEventWaitMs / 1000.0;
// After the sink has seen the end of the stream, how long the graph's EC_COMPLETE (or
// an error) may take before the sink's own word is taken for it.
constexpr double kCompletionGraceSeconds = 2.0;
// After AbortOperation, how long the last bytes may take to reach the output. Ctrl-C
// waits little: an output blocked by a reader that does not read must not hold it.
constexpr double kInterruptDrainSeconds = 0.08;
constexpr double kTimeLimitDrainSeconds = 2.0;
constexpr double kStuckWriteSeconds = 0.02;

double SecondsSince(FetchClock::time_point start) {
  return std::chrono::duration<double>(FetchClock::now() - start).count();
}

// Takes one event if there is one within the wait; false when there was none.
bool NextEvent(IMediaEvent* events, LONG wait_ms, LONG* code, LONG_PTR* param1, LONG_PTR* param2) {
  if (events->GetEvent(code, param1, param2, wait_ms) != S_OK) return false;
  events->FreeEventParams(*code, *param1, *param2);
  return true;
}

bool IsAbort(LONG code) {
  return code == EC_ERRORABORT || code == EC_USERABORT || code == EC_STREAM_ERROR_STOPPED;
}

bool IsFilterEvent(LONG code) {
  return code == INETSOURCE_EC_TITLE || code == INETSOURCE_EC_STREAM_DROPPED ||
         code == INETSOURCE_EC_STREAM_RESUMED;
}

}  // namespace

void ReadSourceFacts(FetchGraph* g, SampleWriter* /*writer*/, TransferFacts* facts) {
  // The filter's counts: the stream bytes it delivered (what the progress shows) and the
  // length. The bytes written are the writer's, and the summary says those.
  if (g->info2) {
    ULONGLONG stream = 0;
    ULONGLONG length = 0;
    BOOL known = FALSE;
    if (SUCCEEDED(g->info2->GetCounts(&stream, nullptr))) facts->bytes = stream;
    if (SUCCEEDED(g->info2->GetLength(&length, &known)) && known) facts->total = length;
    if (facts->station.empty()) facts->station = g->Text(INETSOURCE_TEXT_STATION_NAME);
    if (facts->bitrate.empty()) facts->bitrate = g->Text(INETSOURCE_TEXT_BITRATE);
    if (facts->server_type.empty()) facts->server_type = g->Text(INETSOURCE_TEXT_CONTENT_TYPE);
  } else {
    LONGLONG total = 0;
    LONGLONG current = 0;
    if (g->progress && SUCCEEDED(g->progress->QueryProgress(&total, &current))) {
      if (current >= 0) facts->bytes = static_cast<ULONGLONG>(current);
      if (total > 0) facts->total = static_cast<ULONGLONG>(total);
    }
  }
  if (!g->info) return;
  if (facts->content_type.empty()) {
    LPWSTR type = nullptr;
    if (SUCCEEDED(g->info->GetContentType(&type)) && type != nullptr) {
      facts->content_type = PrintableText(Narrow(type));  // it may be the server's
      CoTaskMemFree(type);
    }
  }
  if (facts->bytes > 0) {
    LONG length = 0;
    if (SUCCEEDED(g->info->GetHeaderLength(&length))) {
      facts->header_known = true;
      facts->header_length = length;
    }
  }
}

RunResult RunGraph(FetchGraph* g, SampleWriter* writer, const RunLimits& limits, ProgressLine* line,
                   FetchClock::time_point started, TransferFacts* facts) {
  RunResult result;
  HRESULT hr = g->control->Run();
  if (FAILED(hr)) {
    result.end = RunEnd::kBrokeOff;
    result.abort_code = hr;
    return result;
  }
  RateMeter meter;
  bool stopping = false;  // AbortOperation was called: waiting for the last bytes
  RunEnd stop_reason = RunEnd::kComplete;
  double stop_asked_at = 0;
  double drain_seconds = 0;
  double last_progress = -kProgressIntervalSeconds;
  double end_seen_at = -1;
  for (;;) {
    LONG code = 0;
    LONG_PTR param1 = 0;
    LONG_PTR param2 = 0;
    LONG wait_ms = stopping ? kDrainEventWaitMs : kEventWaitMs;
    if (!stopping && limits.has_deadline) {
      // The time limit is kept to the millisecond, not to the next wake-up.
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(limits.deadline - FetchClock::now()).count();
      wait_ms = static_cast<LONG>(std::max<long long>(0, std::min<long long>(wait_ms, left)));
    }
    if (NextEvent(g->events.Get(), wait_ms, &code, &param1, &param2)) {
      if (code == EC_COMPLETE) {
        result.end = stopping ? stop_reason : RunEnd::kComplete;
        break;
      }
      if (IsAbort(code)) {
        result.end = stopping ? stop_reason : RunEnd::kBrokeOff;
        result.abort_code = static_cast<HRESULT>(param1);
        break;
      }
      if (IsFilterEvent(code) && limits.observer != nullptr)
        limits.observer->OnFilterEvent(code, param1, param2);
      continue;  // other events carry nothing for us
    }
    const double now = SecondsSince(started);
    if (stopping) {
      // A write still under way this long after Ctrl-C waits for its output (a pipe
      // nobody reads): the last bytes cannot get out, so nothing is waited for.
      const bool output_stuck = stop_reason == RunEnd::kInterrupted && writer->Writing() &&
                                now - stop_asked_at >= kStuckWriteSeconds;
      if (writer->EndSeen() || output_stuck || now - stop_asked_at >= drain_seconds) {
        result.end = stop_reason;
        break;
      }
    } else {
      const bool interrupted = platform::InterruptRequested();
      const bool timed_out = limits.has_deadline && FetchClock::now() >= limits.deadline;
      if (interrupted || timed_out) {
        stop_reason = interrupted ? RunEnd::kInterrupted : RunEnd::kTimeLimit;
        drain_seconds = interrupted ? kInterruptDrainSeconds : kTimeLimitDrainSeconds;
        // The filter sends what it has read, then the end of the stream. Without that
        // operation the graph is simply stopped.
        if (!g->progress || g->progress->AbortOperation() != S_OK) {
          result.end = stop_reason;
          break;
        }
        stopping = true;
        stop_asked_at = now;
        continue;
      }
      if (writer->Failed()) {
        result.end = RunEnd::kWriteFailed;
        break;
      }
      if (writer->LimitReached()) {
        result.end = RunEnd::kByteLimit;
        break;
      }
      if (limits.observer != nullptr && limits.observer->WantsSplit(*facts)) {
        result.end = RunEnd::kSplit;
        break;
      }
      if (writer->EndSeen()) {
        if (end_seen_at < 0) end_seen_at = now;
        if (now - end_seen_at >= kCompletionGraceSeconds) break;  // complete, the sink says
      }
    }
    if (now - last_progress >= kProgressIntervalSeconds) {
      ReadSourceFacts(g, writer, facts);
      facts->seconds = now;
      meter.Add(now, facts->bytes);
      facts->rate = meter.Rate();
      line->Show(*facts);
      last_progress = now;
    }
  }
  // The filter says how the stream ended: its state is set before its end of stream, so
  // it is there when the end reaches the sink (and EC_COMPLETE the host).
  if (result.end == RunEnd::kComplete && g->info2) {
    INETSOURCE_STATE state = INETSOURCE_STATE_NONE;
    HRESULT failure = S_OK;
    if (SUCCEEDED(g->info2->GetTransferState(&state, &failure))) {
      if (state == INETSOURCE_STATE_FAILED) {
        result.end = RunEnd::kBrokeOff;
        result.abort_code = failure;
      } else {
        result.server_ended = state == INETSOURCE_STATE_ENDED;
      }
    }
  }
  return result;
}

RunLimits RunLimits::Within(FetchClock::time_point started, double seconds) {
  RunLimits limits;
  limits.has_deadline = seconds > 0;
  limits.deadline =
      started + std::chrono::duration_cast<FetchClock::duration>(std::chrono::duration<double>(seconds));
  return limits;
}
