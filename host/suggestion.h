// What a mistyped word most likely meant: the command, option or URL scheme that
// differs from it by the fewest edits, for a "did you mean ...?" in the message.
#pragma once

#include <string>
#include <vector>

// The number of single-character insertions, deletions, substitutions and swaps of two
// neighbours that turn one text into the other ("outptu" -> "output" is 1).
size_t EditDistance(const std::string& from, const std::string& to);

// The candidate nearest to the word, if it is at most max_distance edits away (the
// first of equally near ones); empty otherwise.
std::string ClosestWord(const std::string& word, const std::vector<std::string>& candidates,
                        size_t max_distance);

// What an option the command does not know most likely meant, among its options, as
// they are spelt ("--output", "-o"): a long option a few edits away (or whose name the
// word begins, when only one does), or the option named with the wrong number of
// dashes. Empty when none comes close. `option` is the word as typed, "--outptu" or
// "--outptu=FILE".
std::string ClosestOption(const std::string& option, const std::vector<std::string>& options);
