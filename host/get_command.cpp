// inetsrc get: one URL through the graph into a file or standard output.
#include <cstdio>

#include "com_session.h"
#include "commands.h"
#include "exit_codes.h"
#include "fetch.h"
#include "platform/console.h"
#include "platform/files.h"
#include "text.h"
#include "url_scheme.h"
#include "url_text.h"

namespace {

// The first line of the file, without its line end; false when it cannot be read.
bool ReadFirstLine(const std::string& path, std::string* line) {
  line->clear();
  std::string error;
  std::FILE* file = platform::OpenForReading(path, &error);
  if (file == nullptr) return false;
  int c;
  while ((c = std::fgetc(file)) != EOF && c != '\n') line->push_back(static_cast<char>(c));
  bool ok = !std::ferror(file);
  std::fclose(file);
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return ok;
}

// Where the bytes go, checked before anything is fetched; false with a message printed.
bool ChooseOutput(FetchRequest* request) {
  if (request->output_from_url) {
    std::string why;
    if (!FileNameFromUrl(request->url, &request->output, &why)) {
      PrintError("-O: " + why + "; name the file with -o FILE");
      return false;
    }
  }
  if (request->output.empty()) {
    // Bytes of any kind would land on the terminal: only asked for explicitly.
    if (platform::IsTerminal(platform::StandardStream::kOutput)) {
      PrintError("the output would go to the terminal; use -o FILE or -O, or -o - to write it there anyway");
      return false;
    }
    request->output = "-";
  }
  if (request->output != "-" && (platform::EndsWithSeparator(request->output) ||
                                 platform::KindOfPath(request->output) == platform::PathKind::kDirectory)) {
    PrintError("-o " + request->output + " is a directory; name a file in it (or use -O)");
    return false;
  }
  // Only a file has a partial file beside it to continue.
  if (request->resume &&
      (request->output == "-" || platform::KindOfPath(request->output) == platform::PathKind::kOther)) {
    PrintError("--continue needs a file to continue: -o FILE or -O, not standard output, a pipe or a device");
    return false;
  }
  return true;
}

}  // namespace

bool ReadPassword(FetchRequest* request) {
  if (!request->password_file.empty() && request->user.empty()) {
    PrintError("--password-file needs --user");
    return false;
  }
  if (request->user.empty()) return true;
  if (!request->password_file.empty()) {
    if (!ReadFirstLine(request->password_file, &request->password)) {
      PrintError("cannot read the password file " + request->password_file);
      return false;
    }
    return true;
  }
  if (!platform::IsTerminal(platform::StandardStream::kInput)) {
    PrintError("--user needs --password-file when standard input is not a terminal");
    return false;
  }
  std::string prompt = "Password for " + request->user + ": ";
  if (platform::ReadSecretLine(prompt.c_str(), &request->password)) return true;
  if (platform::InterruptRequested()) platform::EndAsInterrupted();
  PrintError("no password read");
  return false;
}

void PrintError(const std::string& text) { platform::WriteErrorText("inetsrc: " + text + "\n"); }

int RunGet(FetchRequest request) {
  // Before a password is asked for a URL the filter would refuse.
  std::string why;
  if (!CheckUrlScheme(request.url, &why)) {
    PrintError("cannot open " + (request.url.empty() ? std::string("''") : UrlForDisplay(request.url)) +
               ": " + why);
    return kExitOpenFailed;
  }
  if (!ChooseOutput(&request) || !ReadPassword(&request)) return kExitUsage;
  request.show_progress = !request.quiet && platform::IsTerminal(platform::StandardStream::kError);

  platform::InstallInterruptHandler();
  FetchOutcome outcome;
  {
    ComSession com;
    if (FAILED(com.Result())) {
      PrintError("cannot initialise COM: " + ErrorText(com.Result()));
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
  if (!request.quiet) {
    std::string summary = SummaryText(outcome.facts);
    if (outcome.continued_from > 0)
      summary +=
          "; continued from byte " + std::to_string(static_cast<unsigned long long>(outcome.continued_from));
    if (!outcome.stop_reason.empty()) summary += "; stopped at the " + outcome.stop_reason;
    // A stream without a length ends when the server closes it: a live one may not have
    // meant to (inetsrc record reconnects).
    if (outcome.server_ended)
      summary += "; the server ended the stream after " + SecondsText(outcome.facts.seconds);
    PrintError(summary);
  }
  return kExitSuccess;
}
