// What a console program needs of its platform beyond COM: whether a standard stream
// is a terminal, the Ctrl-C request, reading a secret without echo, binary standard
// output, temporary files, the arguments in UTF-8, ending the process, and where the registry of a
// self-contained run lives. The same declarations on both targets; each has its own implementation.
#pragma once

#include <string>
#include <vector>

namespace platform {

enum class StandardStream { kInput, kOutput, kError };

// True when the stream is attached to an interactive terminal (a console on Windows).
bool IsTerminal(StandardStream stream);

// From now on Ctrl-C (and, on Linux, SIGTERM) only sets the flag that
// InterruptRequested reports; the program decides when to stop. A second one ends the
// program at once. Idempotent.
void InstallInterruptHandler();
// True once the user asked the program to stop.
bool InterruptRequested();
// Ends the process the way the interrupt itself would have ended it, so that the
// shell sees its usual status (on Linux the signal is raised again with its default
// action: 130 for Ctrl-C, 143 for SIGTERM; on Windows STATUS_CONTROL_C_EXIT). Call
// once the program has cleaned up; nothing else runs after it (no flushing of
// standard output, which may be a pipe nobody reads).
[[noreturn]] void EndAsInterrupted();
// Ends the process at once with the exit code: no destructors, no flushing, other
// threads stopped where they are (for a call into a library that cannot be cut short).
[[noreturn]] void EndProcessNow(int exit_code);

// The program's arguments as UTF-8, the program's name first. On Windows they are
// taken from the UTF-16 command line (argv holds them in the ANSI code page, where
// a character outside it is lost); on Linux argv is UTF-8 already.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Writes the prompt to the terminal (standard error) and reads one line from the
// terminal without echoing it; the line ends are not kept. False when standard input is
// not a terminal or nothing could be read.
bool ReadSecretLine(const char* prompt, std::string* line);

// Writes UTF-8 text to standard error: on a Windows console as UTF-16 (a console shows
// UTF-8 bytes in its own code page), elsewhere as it is.
void WriteErrorText(const std::string& text);

// Standard output carries bytes unchanged (no newline translation). Call before the
// first write to it.
void SetBinaryStandardOutput();

// Creates a new, empty file with a unique name in the system's temporary directory and
// returns its path; empty when none could be made. The name begins with the prefix.
std::string CreateTemporaryFile(const char* prefix);

// Points the registry at a store of this process's own, discarded by
// DiscardTemporaryRegistry, so that a run leaves no trace in the user's registry. Call
// before the first registry or COM call. False when no such store could be set up.
// Windows has none (COM reads the system's registry whatever the process remaps), so
// there it answers false and changes nothing.
bool UseTemporaryRegistry();
// Removes the store set up by UseTemporaryRegistry; nothing when there is none.
void DiscardTemporaryRegistry();

}  // namespace platform
