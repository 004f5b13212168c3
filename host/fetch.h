// Fetching one URL through a filter graph: the internet source filter (created by its
// class identifier, through the registry) connected straight to the host's sink
// filter, run until the stream ends, the user interrupts, or a byte or time limit is
// reached, then stopped cleanly.
#pragma once

#include <string>

#include "fetch_request.h"
#include "progress.h"

struct FetchOutcome {
  int exit_code = 0;             // one of ExitCode
  std::string message;           // one line for standard error when exit_code is not 0
  std::string stop_reason;       // why a successful fetch ended early ("byte limit", "time limit"), or empty
  bool server_ended = false;     // the server ended a stream that named no length (a live one)
  ULONGLONG continued_from = 0;  // where a continued partial file was written on from (0: not continued)
  TransferFacts facts;           // bytes written, time, what the filter learned
};

// Runs the graph. COM must be initialised on this thread. The output is staged as
// StagedOutput says: a complete fetch replaces FILE; one that fails after the output
// was opened keeps its bytes in the partial file and says where; one that fails before
// leaves nothing. With request.resume the partial file an earlier fetch kept is continued
// where it can be (LoadToContinue), and written from the start where it cannot. The
// partial file of a resource that takes ranges has its record beside it, for a later
// --continue. Ctrl-C or SIGTERM does not return: the process ends with the
// signal's own status once the partial file is flushed (see platform::EndAsInterrupted),
// and so does an interrupt while the URL is being opened; the time limit while it is
// being opened ends the process with kExitOpenFailed.
FetchOutcome Fetch(const FetchRequest& request);
