// The commands of inetsrc, each returning its exit code (ExitCode). They print their
// own messages, one line each, on standard error.
#pragma once

#include <string>

#include "platform/platform.h"

struct GetArguments {
  std::string url;            // what to fetch
  std::string output;         // -o: a file, or "-" for standard output (the default)
  std::string user;           // --user, or empty
  std::string password_file;  // --password-file, or empty
  bool has_limit = false;     // --max-bytes was given
  ULONGLONG max_bytes = 0;    // --max-bytes
  double seconds = 0;         // --seconds, 0 for none
  bool quiet = false;         // --quiet: no progress line, no summary
};

int RunGet(const GetArguments& arguments);
// register / unregister: library empty for the filter library found next to inetsrc.
int RunRegistration(const std::string& library, bool register_server);
int RunFilters();
int RunDemo();

// "inetsrc: <text>" on standard error.
void PrintError(const std::string& text);
