// The commands of inetsrc, each returning its exit code (ExitCode). They print their
// own messages, one line each, on standard error.
#pragma once

#include <string>

#include "fetch_request.h"
#include "record_request.h"

// The request as the command line filled it; RunGet checks and completes it.
int RunGet(FetchRequest request);
// The same for record.
int RunRecord(RecordRequest request);
// The password for --user, from --password-file or a prompt; false with a message printed.
bool ReadPassword(FetchRequest* request);
// inetsrc play URL [--null] [--quiet].
struct PlayRequest {
  std::string url;             // what to play
  bool null_renderer = false;  // --null: the decoded audio into the Null Renderer
  bool quiet = false;          // --quiet: no progress line, no summary
  bool show_progress = false;  // RunPlay's: standard error is a terminal and not --quiet
};
int RunPlay(PlayRequest request);
// register / unregister: library empty for the filter library found next to inetsrc;
// machine-wide, or for the user alone with for_user.
int RunRegistration(const std::string& library, bool register_server, bool for_user);
int RunFilters();
// program: how the user started inetsrc (argv[0]), for the commands the demo suggests.
int RunDemo(const std::string& program);

// "inetsrc: <text>" on standard error.
void PrintError(const std::string& text);
