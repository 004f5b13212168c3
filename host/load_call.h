// Opening the URL: IFileSourceFilter::Load on a thread of its own, so that Ctrl-C and
// the time limit are answered while it waits for the server's first answer. Load cannot
// is cut short through IAMOpenProgress::AbortOperation where the filter has it; when it
// still does not return, the call is abandoned with its own reference on the filter,
// and the host ends the process without releasing anything that the call may still use.
#pragma once

#include <chrono>
#include <string>

#include "platform/platform.h"

enum class LoadEnd {
  kLoaded,       // S_OK
  kFailed,       // Load failed: see hr and reason
  kInterrupted,  // the user asked to stop first (the call is abandoned)
  kTimedOut,     // the deadline came first (the call is abandoned)
};

struct LoadResult {
  LoadEnd end = LoadEnd::kFailed;  // how the wait ended
  HRESULT hr = E_FAIL;             // Load's answer, when it gave one
  std::string reason;              // the filter's error object's description, or empty
  bool abandoned = false;          // the call is still running: the process must end without clean-up
};

// Calls Load(url) and waits for it, looking at the interrupt and the deadline (none when
// has_deadline is false) between short waits. COM must be initialised on this thread.
// progress, when not null, is the same filter's, used to cut the call short.
LoadResult LoadWithin(IFileSourceFilter* filter, IAMOpenProgress* progress, const std::string& url,
                      bool has_deadline, std::chrono::steady_clock::time_point deadline);
