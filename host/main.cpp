// inetsrc: the command-line host of the internet source filter.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "commands.h"
#include "exit_codes.h"
#include "option_values.h"
#include "platform/console.h"
#include "suggestion.h"
#include "unexpected_arguments.h"
#include "version_text.h"

namespace {

const char kDescription[] =
    "Fetches URLs through a filter graph with the internet source filter, and registers the filter.";

// CLI11 prints this below the option list of --help. The exit codes are plain text here, so a
// change to the kExit constants has to be repeated.
const char kFooter[] =
    "Exit codes: 0 success, 1 usage error, 2 the URL could not be opened, the server answered an error\n"
    "or the transfer broke off, 4 any other failure; Ctrl-C and SIGTERM end it with the signal's status.\n"
    "register/unregister without LIB use the filter library that came with inetsrc.\n"
    "\n"
    "Environment:\n"
    "  INETSOURCE_REGISTRY   the user's registry (Linux; default: inetsource/registry.db in $XDG_DATA_HOME\n"
    "                        or ~/.local/share);\n"
    "                        set alone, a registry of one's own that stands in for the machine's too\n"
    "  INETSOURCE_MACHINE_REGISTRY   the machine's registry (Linux; default "
    "/var/lib/inetsource/registry.db)\n"
    "  INETSOURCE_CA_FILE    an extra file of trusted certificates for https (Linux)\n"
    "  SSL_CERT_FILE         the file of trusted certificates, instead of the system's (Linux)\n"
    "  SSL_CERT_DIR          the directory of trusted certificates, instead of the system's (Linux)\n"
    "  http_proxy, https_proxy, no_proxy   the proxy for http and https, and hosts that bypass it\n"
    "                        (Linux; on Windows the system's proxy settings apply)\n"
    "  TMPDIR                where demo keeps its temporary registry and file (Linux)";

// CheckCommandWord compares against this list before CLI11 parses anything, so a subcommand added
// in main but not here is refused as unknown.
const char* const kCommands[] = {"get", "record", "play", "register", "unregister", "filters", "demo"};

// The first word that is not an option must name a command.
bool CheckCommandWord(const std::vector<std::string>& arguments) {
  // No word, an empty word or an option passes: "inetsrc --help" and a bare "inetsrc" are left to
  // the parser, which answers with the help text or the missing subcommand.
  if (arguments.size() < 2 || arguments[1].empty() || arguments[1][0] == '-') return true;
  for (const char* command : kCommands) {
    if (arguments[1] == command) return true;
  }
  std::string message = "unknown command '" + arguments[1] + "'";
  std::string closest = ClosestWord(arguments[1], {std::begin(kCommands), std::end(kCommands)}, 2);
  if (!closest.empty()) message += "; did you mean '" + closest + "'?";
  PrintError(message + " (inetsrc --help lists the commands)");
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = platform::Utf8Arguments(argc, argv);
  // Runs ahead of the parser because extra words are allowed there: a mistyped command would be
  // put aside as an extra, and the user told only that a subcommand is missing.
  if (!CheckCommandWord(arguments)) return kExitUsage;

  CLI::App app(kDescription, "inetsrc");
  app.footer(kFooter);
  app.set_version_flag("--version", VersionText, "Print the versions of inetsrc and its libraries and exit");
  app.require_subcommand(1);
  // Words no option takes are kept, for a message of ours that says what was meant.
  app.allow_extras();

  // The options below bind to these variables by reference. They hold their defaults until
  // app.parse fills them, and they must outlive that call.
  FetchRequest get;
  // Kept as text rather than bound to a number, so that ParseSize can take a suffix such as 10M
  // and word the error itself.
  std::string max_bytes;
  std::string seconds;
  // A subcommand copies the parent's allow_extras setting when it is created, so that setting has
  // to be made before this and the other add_subcommand calls.
  CLI::App* get_command = app.add_subcommand("get", "Fetch a URL through the graph into a file or stdout");
  get_command->add_option("URL", get.url, "The URL to fetch")->required();
  // The pointer is kept for the excludes call below, which makes -o together with -O a parse error
  // instead of letting one silently win.
  CLI::Option* output =
      get_command->add_option("-o,--output", get.output, "Write to FILE (\"-\": standard output)")
          ->type_name("FILE");
  get_command
      ->add_flag("-O,--remote-name", get.output_from_url, "Write to a file named as the URL's last part")
      ->excludes(output);
  get_command->add_option("--user", get.user, "User name for the server (and a proxy)")->type_name("NAME");
  get_command
      ->add_option("--password-file", get.password_file, "Read the password from the first line of FILE")
      ->type_name("FILE");
  // The Option pointer lets the code after parsing ask count(), which tells an option left out
  // from one given with the value 0.
  CLI::Option* max_bytes_option =
      get_command
          ->add_option("--max-bytes", max_bytes, "Write the first N bytes only, then stop (10M: 10 MiB)")
          ->type_name("N");
  CLI::Option* seconds_option =
      get_command->add_option("--seconds", seconds, "Stop after S seconds, opening included")->type_name("S");
  get_command->add_flag("-q,--quiet", get.quiet, "No progress line and no summary");
  get_command->add_option("--user-agent", get.user_agent, "Send this User-Agent instead of the filter's own")
      ->type_name("TEXT");
  std::string continue_at;
  CLI::Option* continue_option =
      get_command
          ->add_option("-C", continue_at,
                       "Continue FILE.part, which a broken fetch kept, if it is still the same version")
          ->type_name("-");
  // Sets the same field that "-C -" sets after parsing, so RunGet sees one flag for both
  // spellings.
  get_command->add_flag("--continue", get.resume, "The same as -C -");

  RecordRequest record;
  std::string record_max_bytes;
  std::string record_seconds;
  std::string record_split;
  std::string record_attempts;
  CLI::App* record_command =
      app.add_subcommand("record", "Record a station into a file until Ctrl-C or a limit, reconnecting");
  record_command->add_option("URL", record.url, "The station's stream (or a .pls/.m3u playlist)")->required();
  record_command->add_option("-o,--output", record.output, "Write to FILE (\"-\": standard output)")
      ->type_name("FILE");
  record_command->add_flag("--titles", record.titles, "Ask for the titles; write FILE.cue beside the file");
  // One string for three kinds of value; ParseSplit decides the kind after parsing and stores it
  // in record.
  record_command
      ->add_option("--split", record_split,
                   "Start a new file at each title, every period (1h, 30m) or size (100M)")
      ->type_name("title|TIME|SIZE");
  // The flag is negative while the request's field is positive, so it lands in a local first and
  // is inverted before RunRecord.
  bool no_reconnect = false;
  record_command->add_flag("--no-reconnect", no_reconnect, "End when the stream ends or breaks");
  record_command
      ->add_option("--max-attempts", record_attempts, "Reconnect attempts in a row (default: for ever)")
      ->type_name("N");
  record_command->add_option("--user", record.user, "User name for the server (and a proxy)")
      ->type_name("NAME");
  record_command
      ->add_option("--password-file", record.password_file, "Read the password from the first line of FILE")
      ->type_name("FILE");
  CLI::Option* record_max_bytes_option =
      record_command->add_option("--max-bytes", record_max_bytes, "Record N bytes in all, then stop")
          ->type_name("N");
  CLI::Option* record_seconds_option =
      record_command->add_option("--seconds", record_seconds, "Stop after S seconds, opening included")
          ->type_name("S");
  record_command
      ->add_option("--user-agent", record.user_agent, "Send this User-Agent instead of the filter's own")
      ->type_name("TEXT");
  record_command->add_flag("-q,--quiet", record.quiet, "No progress line, no lines for drops, no summary");

  PlayRequest play;
  CLI::App* play_command =
      app.add_subcommand("play", "Play a URL through the internet reader and the system's parsers");
  play_command->add_option("URL", play.url, "The URL to play")->required();
  play_command->add_flag("--null", play.null_renderer,
                         "Render the decoded audio into the Null Renderer (no sound)");
  play_command->add_flag("-q,--quiet", play.quiet, "No progress line and no summary");

  std::string register_library;
  bool register_for_user = false;
  CLI::App* register_command = app.add_subcommand(
      "register", "Register the filter library (DllRegisterServer) machine-wide, for every user");
  register_command->add_option("LIB", register_library, "The filter library");
  register_command->add_flag("--user", register_for_user, "Register it for this user only");
  std::string unregister_library;
  bool unregister_for_user = false;
  CLI::App* unregister_command =
      app.add_subcommand("unregister", "Unregister the filter library (DllUnregisterServer) machine-wide");
  unregister_command->add_option("LIB", unregister_library, "The filter library");
  unregister_command->add_flag("--user", unregister_for_user, "Unregister this user's registration");
  CLI::App* filters_command = app.add_subcommand("filters", "List the filters the filter mapper knows");
  CLI::App* demo_command =
      app.add_subcommand("demo", "Serve the bundled Ogg sample on loopback and fetch it through the graph");

  // CLI11 wants a count and an array of C strings with the program name first. These pointers
  // reach into the strings of arguments, which is const and outlives the parse, so they stay
  // valid.
  std::vector<const char*> pointers;
  for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
  try {
    app.parse(static_cast<int>(pointers.size()), pointers.data());
  } catch (const CLI::Success& done) {
    // Success derives from ParseError, so this handler must stay ahead of the next one; otherwise
    // --help would end as a usage error. exit prints the text and returns 0.
    return app.exit(done);  // --help, --version
  } catch (const CLI::ParseError& error) {
    // One line, as every other message. A mistyped option is what the user needs to hear
    // of first ("--outptu FILE" also leaves the URL missing).
    std::string unexpected;
    if (!DescribeUnexpectedArgument(app, &unexpected))
      unexpected = std::string(error.what()) + " (inetsrc --help says more)";
    PrintError(unexpected);
    return kExitUsage;
  }
  std::string unexpected;
  // Parsing can succeed with words left over, as extras are allowed; they become a usage error
  // here, before any command runs.
  if (DescribeUnexpectedArgument(app, &unexpected)) {
    PrintError(unexpected);
    return kExitUsage;
  }

  if (*get_command) {
    std::string error;
    if (max_bytes_option->count() > 0) {
      // ParseSize accepts 0, so this flag, and not the number, tells that a limit was given.
      get.has_limit = true;
      if (!ParseSize("--max-bytes", max_bytes, &get.max_bytes, &error)) {
        PrintError(error);
        return kExitUsage;
      }
    }
    // ParseSeconds runs only when the option was given; otherwise get.seconds keeps its default.
    // An unusable value ends here, before RunGet is reached.
    if (seconds_option->count() > 0 && !ParseSeconds("--seconds", seconds, &get.seconds, &error)) {
      PrintError(error);
      return kExitUsage;
    }
    if (continue_option->count() > 0) {
      // An offset of one's own could join bytes of two versions: only where the partial
      // file ends, with its recorded version.
      if (continue_at != "-") {
        PrintError("-C: '" + continue_at + "' is not taken; -C - continues where FILE.part ends");
        return kExitUsage;
      }
      get.resume = true;
    }
    return RunGet(get);
  }
  if (*record_command) {
    std::string error;
    if (record_max_bytes_option->count() > 0) {
      record.has_limit = true;
      if (!ParseSize("--max-bytes", record_max_bytes, &record.max_bytes, &error)) {
        PrintError(error);
        return kExitUsage;
      }
    }
    if (record_seconds_option->count() > 0 &&
        !ParseSeconds("--seconds", record_seconds, &record.seconds, &error)) {
      PrintError(error);
      return kExitUsage;
    }
    if (!record_split.empty() && !ParseSplit(record_split, &record, &error)) {
      PrintError(error);
      return kExitUsage;
    }
    // When the option is left out, record.max_attempts keeps the default that RecordRequest gives
    // it.
    if (!record_attempts.empty()) {
      ULONGLONG attempts = 0;
      // The size parser is reused for a count, so 0 parses and has to be refused here. The upper
      // bound also keeps the cast to the 32-bit ULONG lossless. The parser's own error is not
      // shown, as it would speak of a size.
      if (!ParseSize("--max-attempts", record_attempts, &attempts, &error) || attempts == 0 ||
          attempts > 1000000) {
        PrintError("--max-attempts: '" + record_attempts + "' is not a count from 1 to 1000000");
        return kExitUsage;
      }
      record.max_attempts = static_cast<ULONG>(attempts);
    }
    record.reconnect = !no_reconnect;
    return RunRecord(record);
  }
  if (*play_command) return RunPlay(play);
  // One function serves both directions: true registers, false unregisters.
  if (*register_command) return RunRegistration(register_library, true, register_for_user);
  if (*unregister_command) return RunRegistration(unregister_library, false, unregister_for_user);
  if (*filters_command) return RunFilters();
  // The first argument is the name the program was started under; the fixed name stands in if the
  // list is empty.
  if (*demo_command) return RunDemo(arguments.empty() ? std::string("inetsrc") : arguments[0]);
  // Reached only if a subcommand was parsed but has no test above, as the parser requires one.
  return kExitUsage;
}
