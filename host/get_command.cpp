// inetsrc get: one URL through the graph into a file or standard output.
#include <cstdio>

#include "com_session.h"
#include "commands.h"
#include "exit_codes.h"
#include "fetch.h"
#include "platform/console.h"
#include "text.h"

namespace {

// The first line of the file, without its line end; false when it cannot be read.
bool ReadFirstLine(const std::string& path, std::string* line) {
  line->clear();
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  int c;
  while ((c = std::fgetc(file)) != EOF && c != '\n') line->push_back(static_cast<char>(c));
  bool ok = !std::ferror(file);
  std::fclose(file);
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return ok;
}

}  // namespace

void PrintError(const std::string& text) { std::fprintf(stderr, "inetsrc: %s\n", text.c_str()); }

int RunGet(const GetArguments& arguments) {
  FetchRequest request;
  request.url = arguments.url;
  request.output = arguments.output.empty() ? "-" : arguments.output;
  request.has_limit = arguments.has_limit;
  request.max_bytes = arguments.max_bytes;
  request.seconds = arguments.seconds;
  request.show_progress = !arguments.quiet && platform::IsTerminal(platform::StandardStream::kError);

  if (!arguments.password_file.empty() && arguments.user.empty()) {
    PrintError("--password-file needs --user");
    return kExitUsage;
  }
  if (!arguments.user.empty()) {
    request.has_user = true;
    request.user = arguments.user;
    if (!arguments.password_file.empty()) {
      if (!ReadFirstLine(arguments.password_file, &request.password)) {
        PrintError("cannot read the password file " + arguments.password_file);
        return kExitUsage;
      }
    } else if (platform::IsTerminal(platform::StandardStream::kInput)) {
      std::string prompt = "Password for " + arguments.user + ": ";
      if (!platform::ReadSecretLine(prompt.c_str(), &request.password)) {
        if (platform::InterruptRequested()) {
          PrintError("interrupted");
          return kExitInterrupted;
        }
        PrintError("no password read");
        return kExitUsage;
      }
    } else {
      PrintError("--user needs --password-file when standard input is not a terminal");
      return kExitUsage;
    }
  }

  platform::InstallInterruptHandler();
  FetchOutcome outcome;
  {
    ComSession com;
    if (FAILED(com.Result())) {
      PrintError("cannot initialise COM (" + HresultText(com.Result()) + ")");
      WipeText(&request.password);
      return kExitFailure;
    }
    outcome = Fetch(request);
  }
  WipeText(&request.password);
  if (outcome.exit_code != kExitSuccess) {
    PrintError(outcome.message);
    return outcome.exit_code;
  }
  if (!arguments.quiet) {
    std::string summary = SummaryText(outcome.facts);
    if (!outcome.stop_reason.empty()) summary += "; stopped at the " + outcome.stop_reason;
    PrintError(summary);
  }
  return kExitSuccess;
}
