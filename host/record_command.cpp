// inetsrc record: a station into a file (or files) until Ctrl-C or a limit.
#include "com_session.h"
#include "commands.h"
#include "exit_codes.h"
#include "platform/console.h"
#include "platform/files.h"
#include "recording.h"
#include "text.h"

int RunRecord(RecordRequest request) {
  // The request is checked before the password is read or COM starts, so a usage error has nothing
  // to undo.
  if (request.output.empty()) {
    PrintError("record needs -o FILE (or -o - for standard output)");
    return kExitUsage;
  }
  if (request.output == "-" && (request.titles || request.split != RecordRequest::Split::kNone)) {
    PrintError("--titles and --split write files: name one with -o FILE");
    return kExitUsage;
  }
  if (request.output == "-" && platform::IsTerminal(platform::StandardStream::kOutput)) {
    PrintError("the recording would go to the terminal; use -o FILE");
    return kExitUsage;
  }
  if (request.output != "-" && (platform::EndsWithSeparator(request.output) ||
                                platform::KindOfPath(request.output) == platform::PathKind::kDirectory)) {
    PrintError("-o " + request.output + " is a directory; name a file in it");
    return kExitUsage;
  }
  // ReadPassword works on a FetchRequest, so a temporary one carries the user and file in and the
  // password out; its copy is wiped as soon as request holds it.
  FetchRequest credentials;
  credentials.user = request.user;
  credentials.password_file = request.password_file;
  if (!ReadPassword(&credentials)) return kExitUsage;
  request.password = credentials.password;
  WipeText(&credentials.password);
  request.show_progress = !request.quiet && platform::IsTerminal(platform::StandardStream::kError);

  platform::InstallInterruptHandler();
  int code;
  {
    // The block bounds the COM session: Record's graph is local to that call and gone before com
    // is destroyed. The password is wiped after the session ends.
    ComSession com;
    if (FAILED(com.Result())) {
      PrintError("cannot initialise COM: " + ErrorText(com.Result()));
      // This return skips the wipe below, so it does its own.
      WipeText(&request.password);
      return kExitFailure;
    }
    code = Record(request);
  }
  WipeText(&request.password);
  return code;
}
