// Running a connected fetch graph to its end: the event loop. It waits on the graph's
// events in short steps and between them looks at Ctrl-C, the limits, the writer and
// the progress line. A stop asked by the user or by the time limit ends the transfer
// through IAMOpenProgress::AbortOperation, so that the bytes already received still
// reach the output before the end of the stream.
#pragma once

#include <chrono>

#include "fetch_graph.h"
#include "platform/platform.h"
#include "progress.h"

class SampleWriter;

using FetchClock = std::chrono::steady_clock;

enum class RunEnd {
  kComplete,     // the stream ended
  kByteLimit,    // --max-bytes reached
  kTimeLimit,    // --seconds reached
  kInterrupted,  // Ctrl-C or SIGTERM
  kBrokeOff,     // the filter aborted the transfer (see abort_code)
  kWriteFailed,  // the output could not be written
};

struct RunLimits {
  bool has_deadline = false;        // --seconds was given
  FetchClock::time_point deadline;  // when the whole run must end
};

struct RunResult {
  RunEnd end = RunEnd::kComplete;  // how it ended
  HRESULT abort_code = S_OK;       // the abort's reason, for kBrokeOff
};

// Runs the graph until it ends. facts is kept up to date for the progress line (and
// read by the caller afterwards); started is when the fetch began. A failure to run
// the graph at all is returned as kBrokeOff with the HRESULT.
RunResult RunGraph(FetchGraph* graph, SampleWriter* writer, const RunLimits& limits, ProgressLine* line,
                   FetchClock::time_point started, TransferFacts* facts);

// Reads what the source filter knows now into the facts.
void ReadSourceFacts(FetchGraph* graph, SampleWriter* writer, TransferFacts* facts);
