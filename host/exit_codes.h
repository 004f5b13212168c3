// The exit codes of inetsrc: each tells one kind of outcome apart. Ctrl-C and SIGTERM
// end it with the signal's own status instead (130 and 143 in a shell).
#pragma once

enum ExitCode : int {
  kExitSuccess = 0,  // done, or stopped at the requested limit
  kExitUsage = 1,    // the command line was wrong
  kExitOpenFailed =
      2,             // the URL could not be opened, the server answered an error, or the transfer broke off
  kExitFailure = 4,  // anything else (3 was "interrupted", now the signal's own status)
};
