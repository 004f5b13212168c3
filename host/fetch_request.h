// What one `inetsrc get` is asked to do, filled straight from the command line.
#pragma once

#include <string>

#include "platform/platform.h"

struct FetchRequest {
  std::string url;               // what to fetch, as given (UTF-8)
  std::string output;            // -o: a file, or "-" for standard output; empty: not given
  bool output_from_url = false;  // -O: the file is named after the URL's last path segment
  std::string user;              // --user, or empty for no credentials
  std::string password_file;     // --password-file, or empty
  std::string password;          // read from the file or a prompt before the fetch
  bool has_limit = false;        // --max-bytes was given
  ULONGLONG max_bytes = 0;       // --max-bytes
  double seconds = 0;            // --seconds: the whole run's limit, opening included; 0 for none
  bool quiet = false;            // --quiet: no progress line, no summary
  bool resume = false;           // -C - or --continue: continue the partial file an earlier fetch kept
  std::string user_agent;        // --user-agent, or empty for the filter's own
  bool show_progress = false;    // rewrite a progress line on standard error
  // The demo's, where it has no registry of its own: create the filter from this library's
  // class factory, not through the registry. Empty: by class identifier, through the registry.
  std::string library;
};
