// Fetching one URL through a filter graph: the internet source filter (created by its
// class identifier, through the registry) connected straight to the host's sink
// filter, run until the stream ends, the user interrupts, or a byte or time limit is
// reached, then stopped cleanly.
#pragma once

#include <string>

#include "platform/platform.h"
#include "progress.h"

struct FetchRequest {
  std::string url;             // what to fetch
  std::string output;          // the file to write, or "-" for standard output
  bool has_user = false;       // credentials are given
  std::string user;            // user name, for the server and a proxy
  std::string password;        // password (may be empty)
  bool has_limit = false;      // stop after max_bytes
  ULONGLONG max_bytes = 0;     // the number of leading bytes to write
  double seconds = 0;          // > 0: stop after this long
  bool show_progress = false;  // rewrite a progress line on standard error
};

struct FetchOutcome {
  int exit_code = 0;        // one of ExitCode
  std::string message;      // one line for standard error when exit_code is not 0
  std::string stop_reason;  // why a successful fetch ended early ("byte limit", "time limit"), or empty
  TransferFacts facts;      // bytes written, time, what the filter learned
};

// Runs the graph. COM must be initialised on this thread. A file output is written as
// FILE.part and renamed to FILE at the end, unless the fetch failed: then nothing is
// left behind. An interrupted fetch keeps what it wrote (a prefix of the stream).
FetchOutcome Fetch(const FetchRequest& request);
