// The words of a command line that no option or argument of its command took (the
// parser keeps them aside), said in one line: an unknown option with the one it most
// likely meant ("unknown option '--outptu'; did you mean '--output'?"), or an argument
// too many.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

// False when the command line had no such word; else true with *message set, for the
// first of them, of the command that was given or of the program itself.
bool DescribeUnexpectedArgument(const CLI::App& app, std::string* message);
