// inetsrc: the command-line host of the internet source filter.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "commands.h"
#include "exit_codes.h"

namespace {

const char kDescription[] =
    "Fetches URLs through a filter graph with the internet source filter, and registers the filter.";

const char kFooter[] =
    "Exit codes: 0 success, 1 usage error, 2 the URL could not be opened or the server answered an error,\n"
    "3 interrupted, 4 any other failure.\n"
    "register/unregister without LIB use the filter library found beside inetsrc, then in ../server/ and\n"
    "../lib/inetsource/ relative to it.";

}  // namespace

int main(int argc, char** argv) {
  CLI::App app(kDescription, "inetsrc");
  app.footer(kFooter);
  app.set_version_flag("--version", std::string("inetsrc ") + INETSRC_VERSION);
  app.require_subcommand(1);

  GetArguments get;
  CLI::App* get_command = app.add_subcommand("get", "Fetch a URL through the graph into a file or stdout");
  get_command->add_option("URL", get.url, "The URL to fetch")->required();
  get_command->add_option("-o,--output", get.output, "Write to FILE (\"-\": standard output, the default)")
      ->type_name("FILE");
  get_command->add_option("--user", get.user, "User name for the server (and a proxy)")->type_name("NAME");
  get_command
      ->add_option("--password-file", get.password_file, "Read the password from the first line of FILE")
      ->type_name("FILE");
  CLI::Option* max_bytes =
      get_command->add_option("--max-bytes", get.max_bytes, "Write the first N bytes only, then stop")
          ->type_name("N")
          ->check(CLI::NonNegativeNumber);
  get_command->add_option("--seconds", get.seconds, "Stop after S seconds")
      ->type_name("S")
      ->check(CLI::PositiveNumber);
  get_command->add_flag("-q,--quiet", get.quiet, "No progress line and no summary");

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

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& done) {
    return app.exit(done);  // --help, --version
  } catch (const CLI::ParseError& error) {
    app.exit(error);
    return kExitUsage;
  }

  if (*get_command) {
    get.has_limit = max_bytes->count() > 0;
    return RunGet(get);
  }
  if (*register_command) return RunRegistration(register_library, true);
  if (*unregister_command) return RunRegistration(unregister_library, false);
  if (*filters_command) return RunFilters();
  if (*demo_command) return RunDemo();
  return kExitUsage;
}
