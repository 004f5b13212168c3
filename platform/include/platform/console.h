// What a console program needs of its platform beyond COM: whether a standard stream
// is a terminal, the Ctrl-C request, reading a secret without echo, binary standard
// output, temporary files, replacing a file, and where the registry of a self-contained
// run lives. The same declarations on both targets; each has its own implementation.
#pragma once

#include <string>

namespace platform {

enum class StandardStream { kInput, kOutput, kError };

// True when the stream is attached to an interactive terminal (a console on Windows).
bool IsTerminal(StandardStream stream);

// From now on Ctrl-C (and, on Linux, SIGTERM) only sets the flag that
// InterruptRequested reports; the program decides when to stop. Idempotent.
void InstallInterruptHandler();
// True once the user asked the program to stop.
bool InterruptRequested();

// Writes the prompt to the terminal (standard error) and reads one line from the
// terminal without echoing it; the line ends are not kept. False when standard input is
// not a terminal or nothing could be read.
bool ReadSecretLine(const char* prompt, std::string* line);

// Standard output carries bytes unchanged (no newline translation). Call before the
// first write to it.
void SetBinaryStandardOutput();

// Creates a new, empty file with a unique name in the system's temporary directory and
// returns its path; empty when none could be made. The name begins with the prefix.
std::string CreateTemporaryFile(const char* prefix);

// Moves a file onto another name, replacing a file of that name. False on failure.
bool MoveFileOver(const std::string& from, const std::string& to);

// Points the registry at a store of this process's own, discarded by
// DiscardTemporaryRegistry, so that a run leaves no trace in the user's registry. Call
// before the first registry or COM call. False when no such store could be set up.
// On Windows the system registry is used as it is: the function only answers true, and
// what is registered stays registered.
bool UseTemporaryRegistry();
// Removes the store set up by UseTemporaryRegistry; nothing when there is none.
void DiscardTemporaryRegistry();

}  // namespace platform
