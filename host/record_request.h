// What one `inetsrc record` is asked to do, filled straight from the command line.
#pragma once

#include <string>

#include "platform/platform.h"

struct RecordRequest {
  // When a recording starts a new file.
  enum class Split {
    kNone,   // one file
    kTitle,  // at each new title, named after it
    kTime,   // every split_seconds, named after the time it starts
    kSize,   // every split_bytes, named after the time it starts
  };

  std::string url;             // the station, as given (UTF-8)
  std::string output;          // -o: the file (the first part's name with --split), or "-"
  std::string user;            // --user, or empty
  std::string password_file;   // --password-file, or empty
  std::string password;        // read before the recording starts
  std::string user_agent;      // --user-agent, or empty for the filter's own
  bool has_limit = false;      // --max-bytes was given
  ULONGLONG max_bytes = 0;     // --max-bytes: over all the files
  double seconds = 0;          // --seconds: the whole run, opening included; 0 for none
  bool quiet = false;          // --quiet: no progress line, no lines for drops, no summary
  bool show_progress = false;  // rewrite a progress line on standard error
  bool titles = false;         // --titles: ask for metadata, write FILE.cue
  Split split = Split::kNone;  // --split
  double split_seconds = 0;    // kTime's period
  ULONGLONG split_bytes = 0;   // kSize's size
  bool reconnect = true;       // --no-reconnect clears it
  ULONG max_attempts = 0;      // --max-attempts: reconnect attempts in a row, 0 for ever
};
