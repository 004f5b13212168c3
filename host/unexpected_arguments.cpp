/*
 * Turns the first word the parser left over into a one-line message. The subcommands given are
 * asked first, the program itself only when none of them has such a word.
 */
#include "unexpected_arguments.h"

#include <vector>

#include "suggestion.h"
#include "text.h"

namespace {

// What is shown of a word the user typed: enough to recognise it.
constexpr size_t kShownChars = 40;

// The option names of one command, as typed: "-o", "--output", ...
std::vector<std::string> OptionNames(const CLI::App& app) {
  // The dashes are put back because ClosestOption tells short names from long ones by them.
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
  }
  return names;
}

bool Describe(const CLI::App& app, const std::string& command, std::string* message) {
  const std::vector<std::string> words = app.remaining();
  if (words.empty()) return false;
  const std::string& word = words.front();
  const std::string help = command.empty() ? "inetsrc --help" : "inetsrc " + command + " --help";
  // A lone "-" counts as an argument, not as an option.
  if (word.size() < 2 || word[0] != '-') {
    *message = "unexpected argument '" + Shortened(word, kShownChars) + "' (" + help + " says more)";
    return true;
  }
  // The value is left out of the message: "--outptu=FILE" is shown as "--outptu". Without '=' the
  // whole word stays.
  const std::string typed = word.substr(0, word.find('='));
  *message =
      "unknown option '" + Shortened(typed, kShownChars) + "'" + (command.empty() ? "" : " for " + command);
  const std::string closest = ClosestOption(word, OptionNames(app));
  *message += closest.empty() ? " (" + help + " lists the options)" : "; did you mean '" + closest + "'?";
  return true;
}

}  // namespace

bool DescribeUnexpectedArgument(const CLI::App& app, std::string* message) {
  for (const CLI::App* command : app.get_subcommands()) {
    if (Describe(*command, command->get_name(), message)) return true;
  }
  return Describe(app, "", message);
}
