// Running a connected fetch graph to its end: the event loop. It waits on the graph's
// events in short steps and between them looks at Ctrl-C, the limits, the writer and
// the progress line. A stop asked by the user or by the time limit ends the transfer
// through IAMOpenProgress::AbortOperation, so that the bytes already received still
// reach the output before the end of the stream. Whether a stream that ended ended or
// broke off is the filter's to say (IInternetSourceInfo2::GetTransferState, set before
// its end of stream): the host reports it and decides nothing of its own.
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
  kSplit,        // the observer asked for a new output (the graph still runs)
};

// What a run tells its caller as it goes (record's titles, drops and file splits).
class RunObserver {
 public:
  // An event of the filter's own (INETSOURCE_EC_...), as it is taken.
  virtual void OnFilterEvent(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
  // Asked between waits: true ends the run with kSplit.
  virtual bool WantsSplit(const TransferFacts& facts) = 0;

 protected:
  ~RunObserver() = default;
};

struct RunLimits {
  // The limits of a run that started at `started` and may last `seconds` (0: no limit).
  static RunLimits Within(FetchClock::time_point started, double seconds);

  bool has_deadline = false;        // --seconds was given
  FetchClock::time_point deadline;  // when the whole run must end
  RunObserver* observer = nullptr;  // told of the filter's events, asked about splits; or none
};

struct RunResult {
  RunEnd end = RunEnd::kComplete;  // how it ended
  HRESULT abort_code = S_OK;       // the abort's reason, for kBrokeOff
  bool server_ended = false;       // kComplete: the filter says the server ended the body
};

// Runs the graph until it ends. facts is kept up to date for the progress line (and
// read by the caller afterwards); started is when the fetch began. A failure to run
// the graph at all is returned as kBrokeOff with the HRESULT.
RunResult RunGraph(FetchGraph* graph, SampleWriter* writer, const RunLimits& limits, ProgressLine* line,
                   FetchClock::time_point started, TransferFacts* facts);

// Reads what the source filter knows now into the facts.
void ReadSourceFacts(FetchGraph* graph, SampleWriter* writer, TransferFacts* facts);
