// What inetsrc's --help lists, read from its text: the commands, the options of the
// program and of each command, the exit codes and the environment variables. The tests
// of the man page and of the completion compare theirs with these.
#pragma once

#include <cctype>
#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host_process.h"

namespace host_test {

using Names = std::set<std::string>;

// The lines of a text.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The first words of the indented lines of a section ("Options:", "Subcommands:") up to
// the blank line that ends it.
inline std::vector<std::string> SectionWords(const std::string& help, const std::string& heading) {
  std::vector<std::string> words;
  bool inside = false;
  for (const std::string& line : Lines(help)) {
    if (line == heading) {
      inside = true;
    } else if (inside && line.empty()) {
      break;
    } else if (inside && line.size() > 2 && line.compare(0, 2, "  ") == 0 && line[2] != ' ') {
      words.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
  }
  return words;
}

// What one --help says.
struct Help {
  Names commands;    // the section "Subcommands:"
  Names options;     // "-o", "--output", ... of the section "Options:"
  Names exit_codes;  // "0", "1", ... after "Exit codes:"
  Names variables;   // the first column of "Environment:"
};

inline Help ReadHelp(const std::string& text) {
  Help help;
  for (const std::string& word : SectionWords(text, "Subcommands:")) help.commands.insert(word);
  for (const std::string& word : SectionWords(text, "Options:")) {
    std::istringstream names(word);
    for (std::string name; std::getline(names, name, ',');) help.options.insert(name);
  }
  const size_t codes = text.find("Exit codes:");
  if (codes != std::string::npos) {
    const std::string list = text.substr(codes, text.find(';', codes) - codes);
    for (size_t i = 0; i + 1 < list.size(); ++i) {
      if (std::isdigit(static_cast<unsigned char>(list[i])) && list[i + 1] == ' ' &&
          (i == 0 || list[i - 1] == ' '))
        help.exit_codes.insert(list.substr(i, 1));
    }
  }
  bool environment = false;
  for (const std::string& line : Lines(text)) {
    if (line == "Environment:") {
      environment = true;
      continue;
    }
    if (!environment || line.size() < 3 || line[2] == ' ') continue;
    // "  NAME   what it is" or "  a, b, c   what they are".
    std::istringstream names(line.substr(2, line.find("  ", 2) - 2));
    for (std::string name; std::getline(names, name, ',');) {
      name.erase(0, name.find_first_not_of(' '));
      help.variables.insert(name);
    }
  }
  return help;
}

// inetsrc's --help, or that of one command (empty: the program's own).
inline Help RunHelp(const std::string& directory, const std::string& command) {
  ChildProcess::Options options;
  options.stdout_path = directory + "/help" + command + ".out";
  options.stderr_path = directory + "/help" + command + ".err";
  std::vector<std::string> arguments;
  if (!command.empty()) arguments.push_back(command);
  arguments.push_back("--help");
  ChildProcess child(INETSRC_PATH, arguments, options);
  child.Wait(std::chrono::seconds(30));
  return ReadHelp(ReadFile(options.stdout_path));
}

}  // namespace host_test
