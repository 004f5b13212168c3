#include "fetch.h"

#include <cstdio>

#include "continue_load.h"
#include "exit_codes.h"
#include "fetch_graph.h"
#include "graph_run.h"
#include "load_call.h"
#include "platform/console.h"
#include "sample_writer.h"
#include "staged_output.h"
#include "text.h"
#include "url_text.h"

namespace {

// How long the clean-up after Ctrl-C may take (stopping the graph, flushing the partial
// file) before the process ends without it: a thread blocked on its output, or a
// filter that does not stop, must not keep the user waiting.
constexpr DWORD kInterruptCleanupMs = 1000;

FetchOutcome Failed(int code, std::string message) {
  FetchOutcome outcome;
  outcome.exit_code = code;
  outcome.message = std::move(message);
  return outcome;
}

std::string Count(ULONGLONG value) { return std::to_string(static_cast<unsigned long long>(value)); }

// " after 20000 of 100000 bytes" or " after 20000 bytes".
std::string AfterBytes(const TransferFacts& facts) {
  std::string text = " after " + Count(facts.bytes);
  if (facts.total > 0) text += " of " + Count(facts.total);
  return text + " bytes";
}

// "; partial data in FILE.part", or nothing when no partial file was kept.
std::string PartialClause(const std::string& partial) {
  return partial.empty() ? std::string() : "; partial data in " + partial;
}

void Say(const std::string& text) { platform::WriteErrorText("inetsrc: " + text + "\n"); }

// Ends the process once the clean-up is done, or when it takes too long.
DWORD WatchCleanup(void* raw) {
  auto* done = static_cast<platform::Event*>(raw);
  if (!done->Wait(kInterruptCleanupMs)) platform::EndAsInterrupted();
  return 0;
}

// Ctrl-C while the graph runs: the transfer was ended through AbortOperation; what
// reached the writer is flushed into the partial file, which is kept, and the process
// ends with the signal's status.
[[noreturn]] void EndInterrupted(FetchGraph* g, SampleWriter* writer, StagedOutput* output,
                                 ProgressLine* line, const TransferFacts& facts) {
  writer->Cancel();
  line->Clear();
  if (!output->Staged() && writer->Writing()) {
    // Standard output or a pipe that nobody reads: nothing to keep, nothing to wait for.
    Say("interrupted" + AfterBytes(facts));
    platform::EndAsInterrupted();
  }
  auto* done = new platform::Event(platform::Event::Reset::Manual);  // outlives a stuck clean-up
  platform::ThreadHandle watchdog = platform::StartThread(&WatchCleanup, done);
  g->TearDown();
  writer->Close();
  std::string partial = output->KeepPartial(writer->BytesWritten());
  TransferFacts written = facts;
  written.bytes = writer->BytesWritten();
  Say("interrupted" + AfterBytes(written) + PartialClause(partial));
  done->Set();
  if (watchdog != nullptr) platform::JoinThread(watchdog);
  platform::EndAsInterrupted();
}

// The record of the resource's version beside its partial file, for a later --continue:
// when the server named a strong validator and a length and takes ranges. A record that
// cannot be written costs that later continuing only: it is said, not failed.
void KeepRecord(FetchGraph* g, StagedOutput* output, const std::string& shown_url) {
  PartRecord record;
  record.url = shown_url;
  LPWSTR validator = nullptr;
  BOOL accepts_ranges = FALSE;
  BOOL known = FALSE;
  bool resumable = g->info2 && g->info2->GetValidator(&validator, &accepts_ranges) == S_OK &&
                   validator != nullptr && accepts_ranges &&
                   SUCCEEDED(g->info2->GetLength(&record.length, &known)) && known && record.length > 0;
  if (validator != nullptr) {
    record.validator = Narrow(validator);
    CoTaskMemFree(validator);
  }
  std::string error;
  if (!output->KeepRecord(resumable ? &record : nullptr, &error))
    Say("cannot keep the record of the partial file's version: " + error + "; --continue could not use it");
}

}  // namespace

FetchOutcome Fetch(const FetchRequest& request) {
  const std::string shown_url = UrlForDisplay(request.url);
  const FetchClock::time_point fetch_started = FetchClock::now();
  RunLimits limits = RunLimits::Within(fetch_started, request.seconds);
  // The writer outlives the graph: the sink writes into it until the graph is torn down.
  SampleWriter writer;
  FetchGraph g;
  std::string error;
  if (!g.CreateSource(request.library, request.user, request.password, &error)) {
    return Failed(kExitFailure, error);
  }
  SourceOptions options;
  options.user_agent = request.user_agent;
  if (!g.SetOptions(options, &error)) return Failed(kExitFailure, error);

  ProgressLine line(request.show_progress);
  StagedOutput output;
  bool continuing = false;
  if (request.resume) {
    std::string why;
    continuing = output.FindKept(request.output, shown_url, &why);
    if (!continuing) Say(why + "; fetching from the start");
  }
  line.ShowText("connecting...");
  ULONGLONG from = 0;
  LoadResult load = continuing ? LoadToContinue(&g, UrlForLoad(request.url), output, limits, &from,
                                                [&line](const std::string& text) {
                                                  line.Clear();
                                                  Say(text);
                                                  line.ShowText("connecting...");
                                                })
                               : LoadWithin(g.file_source.Get(), g.progress.Get(), UrlForLoad(request.url),
                                            limits.has_deadline, limits.deadline);
  line.Clear();
  if (load.end == LoadEnd::kInterrupted) {
    // Nothing is written yet: the process ends here.
    Say("interrupted while opening " + shown_url);
    platform::EndAsInterrupted();
  }
  if (load.end == LoadEnd::kTimedOut) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", request.seconds);
    std::string message =
        "cannot open " + shown_url + ": no answer within the time limit of " + seconds + " s";
    if (!load.abandoned) return Failed(kExitOpenFailed, message);
    // Load is still running inside the filter: nothing may be released under it.
    Say(message);
    platform::EndProcessNow(kExitOpenFailed);
  }
  if (load.end == LoadEnd::kFailed) {
    return Failed(kExitOpenFailed, "cannot open " + shown_url + ": " +
                                       (load.reason.empty() ? ErrorText(load.hr) : load.reason));
  }

  if (!output.Open(request.output, &writer, &error, from)) return Failed(kExitFailure, error);
  if (request.has_limit) writer.SetLimit(request.max_bytes);
  writer.SetStart(from);
  KeepRecord(&g, &output, shown_url);
  if (!g.ConnectSink(&writer, &error)) {
    g.TearDown();
    writer.Close();
    output.KeepPartial(0);
    return Failed(kExitFailure, error);
  }

  FetchOutcome outcome;
  outcome.continued_from = from;
  const FetchClock::time_point run_started = FetchClock::now();
  RunResult run = RunGraph(&g, &writer, limits, &line, run_started, &outcome.facts);
  outcome.facts.seconds = std::chrono::duration<double>(FetchClock::now() - run_started).count();
  ReadSourceFacts(&g, &writer, &outcome.facts);
  if (run.end == RunEnd::kInterrupted) EndInterrupted(&g, &writer, &output, &line, outcome.facts);
  line.Clear();
  g.TearDown();
  const ULONGLONG received = outcome.facts.bytes;
  outcome.facts.bytes = writer.BytesWritten();
  std::string tiling = writer.TilingFault();
  bool closed = writer.Close();

  if (run.end == RunEnd::kBrokeOff) {
    TransferFacts counts = outcome.facts;
    counts.bytes = received;
    return Failed(kExitOpenFailed, "the transfer broke off" + AfterBytes(counts) + ": " +
                                       ErrorText(run.abort_code) +
                                       PartialClause(output.KeepPartial(outcome.facts.bytes)));
  }
  if (run.end == RunEnd::kWriteFailed || !closed) {
    return Failed(kExitFailure, "cannot write " + output.WrittenPath() + ": " + writer.Error() +
                                    PartialClause(output.KeepPartial(outcome.facts.bytes)));
  }
  if (!tiling.empty()) {
    return Failed(kExitFailure, "the stream's positions do not tile it: " + tiling +
                                    PartialClause(output.KeepPartial(outcome.facts.bytes)));
  }
  if (!output.Commit(&error)) {
    return Failed(kExitFailure, error + PartialClause(output.KeepPartial(outcome.facts.bytes)));
  }
  outcome.server_ended = run.end == RunEnd::kComplete && run.server_ended && outcome.facts.total == 0;
  if (run.end == RunEnd::kByteLimit) outcome.stop_reason = "byte limit";
  if (run.end == RunEnd::kTimeLimit) outcome.stop_reason = "time limit";
  return outcome;
}
