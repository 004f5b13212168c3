// The exit codes of inetsrc: each tells one kind of outcome apart.
#pragma once

enum ExitCode : int {
  kExitSuccess = 0,      // done, or stopped at the requested limit
  kExitUsage = 1,        // the command line was wrong
  kExitOpenFailed = 2,   // the URL could not be opened, or the server answered an error
  kExitInterrupted = 3,  // the user stopped the program (Ctrl-C)
  kExitFailure = 4,      // anything else
};
