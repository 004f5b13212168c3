// Recording a station: the internet source filter with metadata and reconnecting asked
// for, run into the host's sink until Ctrl-C, the time or byte limit, or a stream that is
// gone for good. Each drop and return is said in a line as it happens, and the gaps in the
// summary. With --titles the titles go into a cue sheet beside the file; with --split the
// recording starts a new file at each title, period or size: the graph is stopped and run
// again into the next file, and the filter goes on with the same stream from where it was
// (a run's positions start at 0, so each file holds its own bytes from its start).
#pragma once

#include "record_request.h"

// Records; COM must be initialised on this thread. Returns the exit code, having said
// what it has to say.
int Record(const RecordRequest& request);
