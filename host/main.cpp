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

const char kFooter[] =
    "Exit codes: 0 success, 1 usage error, 2 the URL could not be opened, the server answered an error\n"
    "or the transfer broke off, 4 any other failure; Ctrl-C and SIGTERM end it with the signal's status.\n"
    "register/unregister without LIB use the filter library that came with inetsrc.\n"
    "\n"
    "Environment:\n"
    "  INETSOURCE_REGISTRY   the registry store (Linux; default: inetsource/registry.db in $XDG_DATA_HOME\n"
    "                        or ~/.local/share)\n"
    "  INETSOURCE_CA_FILE    an extra file of trusted certificates for https (Linux)\n"
    "  SSL_CERT_FILE         the file of trusted certificates, instead of the system's (Linux)\n"
    "  SSL_CERT_DIR          the directory of trusted certificates, instead of the system's (Linux)\n"
    "  http_proxy, https_proxy, no_proxy   the proxy for http and https, and hosts that bypass it\n"
    "                        (Linux; on Windows the system's proxy settings apply)\n"
    "  TMPDIR                where demo keeps its temporary registry and file (Linux)";

const char* const kCommands[] = {"get", "play", "register", "unregister", "filters", "demo"};

// The first word that is not an option must name a command.
bool CheckCommandWord(const std::vector<std::string>& arguments) {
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
  if (!CheckCommandWord(arguments)) return kExitUsage;

  CLI::App app(kDescription, "inetsrc");
  app.footer(kFooter);
  app.set_version_flag("--version", VersionText, "Print the versions of inetsrc and its libraries and exit");
  app.require_subcommand(1);
  // Words no option takes are kept, for a message of ours that says what was meant.
  app.allow_extras();

  FetchRequest get;
  std::string max_bytes;
  std::string seconds;
  CLI::App* get_command = app.add_subcommand("get", "Fetch a URL through the graph into a file or stdout");
  get_command->add_option("URL", get.url, "The URL to fetch")->required();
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
  CLI::Option* max_bytes_option =
      get_command
          ->add_option("--max-bytes", max_bytes, "Write the first N bytes only, then stop (10M: 10 MiB)")
          ->type_name("N");
  CLI::Option* seconds_option =
      get_command->add_option("--seconds", seconds, "Stop after S seconds, opening included")->type_name("S");
  get_command->add_flag("-q,--quiet", get.quiet, "No progress line and no summary");

  PlayRequest play;
  CLI::App* play_command =
      app.add_subcommand("play", "Play a URL through the internet reader and the system's parsers");
  play_command->add_option("URL", play.url, "The URL to play")->required();
  play_command->add_flag("--null", play.null_renderer,
                         "Render the decoded audio into the Null Renderer (no sound)");
  play_command->add_flag("-q,--quiet", play.quiet, "No progress line and no summary");

  std::string register_library;
  CLI::App* register_command =
      app.add_subcommand("register", "Register the filter library (DllRegisterServer)");
  register_command->add_option("LIB", register_library, "The filter library");
  std::string unregister_library;
  CLI::App* unregister_command =
      app.add_subcommand("unregister", "Unregister the filter library (DllUnregisterServer)");
  unregister_command->add_option("LIB", unregister_library, "The filter library");
  CLI::App* filters_command = app.add_subcommand("filters", "List the filters the filter mapper knows");
  CLI::App* demo_command =
      app.add_subcommand("demo", "Serve the bundled Ogg sample on loopback and fetch it through the graph");

  std::vector<const char*> pointers;
  for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
  try {
    app.parse(static_cast<int>(pointers.size()), pointers.data());
  } catch (const CLI::Success& done) {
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
  if (DescribeUnexpectedArgument(app, &unexpected)) {
    PrintError(unexpected);
    return kExitUsage;
  }

  if (*get_command) {
    std::string error;
    if (max_bytes_option->count() > 0) {
      get.has_limit = true;
      if (!ParseSize("--max-bytes", max_bytes, &get.max_bytes, &error)) {
        PrintError(error);
        return kExitUsage;
      }
    }
    if (seconds_option->count() > 0 && !ParseSeconds("--seconds", seconds, &get.seconds, &error)) {
      PrintError(error);
      return kExitUsage;
    }
    return RunGet(get);
  }
  if (*play_command) return RunPlay(play);
  if (*register_command) return RunRegistration(register_library, true);
  if (*unregister_command) return RunRegistration(unregister_library, false);
  if (*filters_command) return RunFilters();
  if (*demo_command) return RunDemo(arguments.empty() ? std::string("inetsrc") : arguments[0]);
  return kExitUsage;
}
