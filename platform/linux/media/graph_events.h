// The event side of the filter graph manager: what filters report through
// IMediaEventSink::Notify, queued for the host's IMediaEvent::GetEvent, and the
// stream's completion for WaitForCompletion.
//
// EC_COMPLETE is handled by default: the reports of the renderers are counted and one
// EC_COMPLETE (first failing status reported, else S_OK; second parameter 0) is queued
// once every renderer has reported, and not before the graph runs (a stream that ends
// while paused completes at Run). A report names its renderer by its IBaseFilter
// pointer in the second parameter; a report with 0 there counts as some renderer's.
// A graph without renderers completes at its first report. Reports while the graph is
// stopped are dropped. With the default handling cancelled each report is queued as
// it came. Every other event, EC_ERRORABORT included, is queued as it came; the graph
// does not stop by itself.
//
// The event handle is an eventfd file descriptor, readable (poll/select) exactly while
// the queue holds events. It belongs to the graph: the host must not read or close it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/dshow.h"

namespace platform {
namespace media {

class GraphEvents {
 public:
  GraphEvents();
  ~GraphEvents();
  GraphEvents(const GraphEvents&) = delete;
  GraphEvents& operator=(const GraphEvents&) = delete;

  // The descriptor hosts may wait on; -1 when it could not be created.
  int Handle() const { return fd_; }

  // The graph leaves Stopped: completion is counted afresh over these renderers
  // (pointers used only to tell reports apart).
  void BeginStream(std::vector<IBaseFilter*> renderers);
  // The graph runs (true) or pauses (false) within a stream.
  void SetRunning(bool running);
  // The graph stops: waiters for completion give up.
  void EndStream();

  // IMediaEventSink::Notify.
  void Notify(LONG code, LONG_PTR param1, LONG_PTR param2);

  // IMediaEvent operations; timeouts in milliseconds, INFINITE for none.
  HRESULT Get(LONG* code, LONG_PTR* param1, LONG_PTR* param2, DWORD timeout_ms);
  HRESULT WaitForCompletion(DWORD timeout_ms, LONG* code);
  HRESULT SetDefaultHandling(LONG code, bool enabled);
  void SetFlags(LONG flags);
  LONG Flags();

 private:
  enum class Phase { Stopped, Paused, Running };
  struct Event {
    LONG code;        // the event code
    LONG_PTR param1;  // its first parameter
    LONG_PTR param2;  // its second parameter
  };

  void QueueLocked(LONG code, LONG_PTR param1, LONG_PTR param2);
  void DeliverCompletionLocked();
  void DrainHandleLocked();

  int fd_ = -1;                          // eventfd: non-zero while queue_ is not empty
  std::mutex mutex_;                     // guards everything below
  std::condition_variable changed_;      // an event was queued, completion changed, or the stream ended
  std::deque<Event> queue_;              // events for the host, oldest first
  LONG flags_ = 0;                       // AM_MEDIAEVENT_NONOTIFY: nothing is queued
  bool complete_by_default_ = true;      // EC_COMPLETE is counted, not passed through
  Phase phase_ = Phase::Stopped;         // the graph's state as far as events care
  std::uint64_t streams_ended_ = 0;      // EndStream calls so far: a waiter gives up when it changes
  std::vector<IBaseFilter*> renderers_;  // the renderers counted for this stream
  std::vector<IBaseFilter*> reported_;   // the renderers that have reported EC_COMPLETE
  std::size_t anonymous_reports_ = 0;    // EC_COMPLETE reports that named no renderer
  HRESULT complete_status_ = S_OK;       // first failing status reported with EC_COMPLETE
  bool all_reported_ = false;            // every renderer has reported
  bool complete_delivered_ = false;      // the one EC_COMPLETE of the stream was queued
  LONG completion_ = 0;                  // EC_COMPLETE, EC_ERRORABORT or EC_USERABORT once it happened
};

}  // namespace media
}  // namespace platform
