/*
 * Records a station into one file or a series of files. Record opens the URL, follows a playlist
 * to the first entry that loads, then runs the graph once for each file, swapping the sink while
 * the source stays connected. A Recorder is handed to those runs as their observer: it collects
 * titles and gaps, says when a file should end, and supplies file names. After the last run come
 * the optional cue sheet and the summary. One set of limits, counted from the start of Record,
 * covers opening, playlist and recording alike.
 */
#include "recording.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cue_sheet.h"
#include "exit_codes.h"
#include "fetch_graph.h"
#include "graph_run.h"
#include "load_call.h"
#include "platform/console.h"
#include "platform/files.h"
#include "playlist.h"
#include "sample_writer.h"
#include "staged_output.h"
#include "text.h"
#include "url_text.h"

namespace {

void Say(const std::string& text) { platform::WriteErrorText("inetsrc: " + text + "\n"); }

std::string Count(ULONGLONG value) { return std::to_string(static_cast<unsigned long long>(value)); }

// Wall-clock time serves only for names that carry a start time; run lengths are measured with
// FetchClock.
double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// "rec.mp3" -> ("rec", ".mp3").
void SplitExtension(const std::string& path, std::string* stem, std::string* extension) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t dot = path.rfind('.');
  // A dot in a directory name ("a.b/rec") or at the start of the file name ("dir/.rec") begins no
  // extension. Without a slash, npos + 1 wraps to 0, so the last test also catches a bare ".rec".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1) {
    *stem = path;
    extension->clear();
    return;
  }
  *stem = path.substr(0, dot);
  *extension = path.substr(dot);
}

// One file of the recording.
struct Part {
  std::string path;     // where it ended up
  ULONGLONG bytes = 0;  // what it holds
};

// Watches a run: the filter's titles, drops and returns, and when the current file is
// to end.
class Recorder : public RunObserver {
 public:
  Recorder(const RecordRequest& request, FetchGraph* graph, ProgressLine* line)
      : request_(request), graph_(graph), line_(line) {}

  // A new file starts now (its title, if a split for one made it, stays).
  void StartPart(double now) { part_started_ = now; }

  void OnFilterEvent(LONG code, LONG_PTR param1, LONG_PTR param2) override {
    if (code == INETSOURCE_EC_TITLE) {
      TakeTitle(static_cast<ULONG>(param1));
    } else if (code == INETSOURCE_EC_STREAM_DROPPED) {
      // For a drop, param1 carries an HRESULT; a success code means the server ended the stream
      // rather than an error cutting it.
      const HRESULT reason = static_cast<HRESULT>(param1);
      // The progress line is blanked before anything is said, or the message would start in the
      // middle of it.
      line_->Clear();
      if (!request_.quiet) {
        Say("the stream dropped after " + DurationText(Elapsed()) + " (" +
            (SUCCEEDED(reason) ? std::string("the server ended it") : ErrorText(reason)) + "); reconnecting");
      }
    } else if (code == INETSOURCE_EC_STREAM_RESUMED) {
      // param1 is the gap in milliseconds, so 2500 becomes 2.5 s; param2 is the number of attempts
      // it took.
      const double gap = static_cast<double>(param1) / 1000.0;
      gaps_.push_back(gap);
      line_->Clear();
      if (!request_.quiet) {
        Say("the stream is back after a gap of " + SecondsText(gap) + " (" + std::to_string(param2) +
            (param2 == 1 ? " attempt)" : " attempts)"));
      }
    }
  }

  bool WantsSplit(const TransferFacts& facts) override {
    // Kept even when no split is asked for, because Elapsed reads the time for the drop message
    // from here.
    part_facts_ = facts;
    switch (request_.split) {
      case RecordRequest::Split::kTitle:
        return split_for_title_;
      case RecordRequest::Split::kTime:
        // Both times count from the current file's own run: Record passes RunGraph a fresh start
        // time and calls StartPart(0) for each file.
        return facts.seconds - part_started_ >= request_.split_seconds;
      case RecordRequest::Split::kSize:
        // The test passes only once the bytes are already counted, so a file can end larger than
        // split_bytes.
        return facts.bytes >= request_.split_bytes;
      case RecordRequest::Split::kNone:
        break;
    }
    return false;
  }

  // The name the current file takes when it is done.
  std::string PartName(int number, double wall_started) const {
    // Asked for once when a file is opened and, if the output is staged, again when it is
    // finished, since its title may arrive in between. Without a split the name is the same both
    // times.
    if (request_.split == RecordRequest::Split::kNone) return request_.output;
    std::string stem;
    std::string extension;
    SplitExtension(request_.output, &stem, &extension);
    char index[16];
    // For "rec.mp3", number 2 and the title "Song" this gives "rec 002 Song.mp3". A file without a
    // title gets its start time in the title's place.
    std::snprintf(index, sizeof index, " %03d ", number);
    const std::string what = request_.split == RecordRequest::Split::kTitle && !part_title_.empty()
                                 ? part_title_
                                 : TimeForFileName(wall_started);
    return stem + index + SafeFileName(what) + extension;
  }

  // The split for a title has been made: the title that asked for it is the new file's.
  void SplitMade() {
    // Hands the waiting title over and clears the request. If "A" names the first file and "B"
    // asks for a split, the second file becomes "B" and counts as titled, so "C" asks for a third.
    // After a split by time or size next_title_ is empty and nothing is named.
    split_for_title_ = false;
    part_title_ = next_title_;
    part_title_seen_ = !part_title_.empty();
  }

  const std::vector<double>& Gaps() const { return gaps_; }
  const std::vector<CueTitle>& Titles() const { return titles_; }
  std::size_t TitleCount() const { return title_count_; }

 private:
  double Elapsed() const { return part_facts_.seconds; }

  void TakeTitle(ULONG number) {
    if (!graph_->info2) return;
    LPWSTR title = nullptr;
    ULONGLONG position = 0;
    // Anything but S_OK with a string counts as no title, so it is neither announced nor counted.
    if (graph_->info2->GetTitle(number, &title, nullptr, &position) != S_OK || title == nullptr) return;
    const std::string text = PrintableText(Narrow(title));
    // The string belongs to the caller, and text already holds a converted copy.
    CoTaskMemFree(title);
    ++title_count_;
    line_->Clear();
    if (!request_.quiet) Say("title: " + text);
    // The seconds field holds a byte position here; Record divides it by the byte rate before the
    // cue sheet is written.
    titles_.push_back(CueTitle{static_cast<double>(position), text});  // a position until the rate is known
    if (request_.split != RecordRequest::Split::kTitle) return;
    if (!part_title_seen_) {
      // The file's first title names it.
      part_title_ = text;
      part_title_seen_ = true;
    } else {
      // If another title comes before the split is made, it replaces this one, and the new file
      // takes the later name.
      next_title_ = text;
      split_for_title_ = true;
    }
  }

  // These three are borrowed. Record creates the graph and the line before the recorder, so they
  // outlive it.
  const RecordRequest& request_;
  FetchGraph* const graph_;
  ProgressLine* const line_;
  TransferFacts part_facts_;      // the current file's facts, as last seen
  double part_started_ = 0;       // when the current file started (seconds into its run)
  std::string part_title_;        // the title the current file is named after, or empty
  bool part_title_seen_ = false;  // the current file has its title
  std::string next_title_;        // the title the next file is to be named after
  bool split_for_title_ = false;  // a new title asks for a new file
  std::vector<double> gaps_;      // each drop's gap, in seconds
  std::vector<CueTitle> titles_;  // each title with its stream position (single-file recordings)
  std::size_t title_count_ = 0;   // titles seen
};

// Writes FILE.cue beside a single-file recording; false with a reason.
bool WriteCueSheet(const std::string& audio_path, const std::string& station, const std::string& type,
                   const std::vector<CueTitle>& titles, std::string* error) {
  std::string name = audio_path;
  const std::size_t slash = name.find_last_of("/\\");
  // The sheet lies in the same directory as the audio, so it refers to it by bare file name.
  if (slash != std::string::npos) name = name.substr(slash + 1);
  const std::string text = CueSheetText(station, name, type, titles);
  // Written beside it and moved into place, as the recording itself: a cue sheet of an
  // earlier recording is replaced whole or not at all, and no planted link is followed.
  const std::string cue = platform::FinalPath(audio_path + ".cue");
  const std::string partial = cue + ".part";
  bool taken = false;
  const std::string model = platform::KindOfPath(cue) == platform::PathKind::kRegular ? cue : std::string();
  std::FILE* file = platform::CreateNewFile(partial, model, &taken, error);
  if (file == nullptr) {
    *error = "cannot create " + partial + ": " + (taken ? std::string("the name is taken") : *error);
    return false;
  }
  const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose stands first so that the file is closed even after a short write. It can also fail by
  // itself, when buffered data reaches the disk only now.
  if (std::fclose(file) != 0 || !ok) {
    platform::RemoveFile(partial);
    *error = "cannot write " + partial;
    return false;
  }
  if (!platform::RenameOver(partial, cue, error)) {
    // The partial file is removed on failure, or its name would still be taken at the next try.
    platform::RemoveFile(partial);
    *error = "cannot rename " + partial + " to " + cue + ": " + *error;
    return false;
  }
  return true;
}

std::string GapsText(const std::vector<double>& gaps) {
  if (gaps.empty()) return "no gap";
  std::string text = std::to_string(gaps.size()) + (gaps.size() == 1 ? " gap (" : " gaps (");
  double total = 0;
  for (std::size_t i = 0; i < gaps.size(); ++i) {
    if (i > 0) text += ", ";
    // At most eight lengths are listed. Ten gaps give "10 gaps (", eight lengths, "...", and then
    // a total that still counts all ten.
    if (i == 8) {
      text += "...";
      break;
    }
    text += SecondsText(gaps[i]);
  }
  for (double gap : gaps) total += gap;
  return text + "; " + SecondsText(total) + " in all)";
}

// Runs the loaded playlist into memory (a bounded temporary file); false with a reason.
bool ReadPlaylist(FetchGraph* g, const RunLimits& limits, std::string* body, std::string* error) {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) {
    *error = "no temporary file for the playlist";
    return false;
  }
  SampleWriter writer;
  // The writer does not own the file, so closing the writer leaves it open to be read back below.
  writer.Open(file, /*owned=*/false, /*seekable=*/true);
  writer.SetLimit(kMaxPlaylistBytes);
  bool ok = g->ConnectSink(&writer, error);
  if (ok) {
    ProgressLine quiet(false);
    TransferFacts facts;
    RunLimits bounded = limits;
    // No observer: this run is to report no titles and ask for no splits.
    bounded.observer = nullptr;
    RunResult run = RunGraph(g, &writer, bounded, &quiet, FetchClock::now(), &facts);
    // Reaching the byte limit counts as success, so of a longer body the first 65536 bytes are
    // used.
    ok = run.end == RunEnd::kComplete || run.end == RunEnd::kByteLimit;
    if (!ok) *error = "the playlist could not be read: " + ErrorText(run.abort_code);
  }
  g->RemoveSink();
  // Close stands before "&& ok" so that it runs even when the read has failed.
  ok = writer.Close() && ok;
  body->clear();
  // Writing left the position at the end; reading has to start from the beginning.
  std::rewind(file);
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) body->append(buffer, got);
  std::fclose(file);
  return ok;
}

}  // namespace

int Record(const RecordRequest& request) {
  const std::string shown_url = UrlForDisplay(request.url);
  const FetchClock::time_point started = FetchClock::now();
  // Counted from before the first connection, so time spent opening or reading a playlist comes
  // off the recording's time.
  RunLimits limits = RunLimits::Within(started, request.seconds);
  FetchGraph g;
  std::string error;
  SourceOptions options;
  // Titles come with the stream's metadata, so a split by title needs it even without --titles.
  options.metadata = request.titles || request.split == RecordRequest::Split::kTitle;
  options.reconnect = request.reconnect;
  options.max_attempts = request.max_attempts;
  options.user_agent = request.user_agent;
  if (!g.CreateSource(std::string(), request.user, request.password, &error) ||
      !g.SetOptions(options, &error)) {
    Say(error);
    return kExitFailure;
  }
  ProgressLine line(request.show_progress);
  line.ShowText("connecting...");
  LoadResult load = LoadWithin(g.file_source.Get(), g.progress.Get(), UrlForLoad(request.url),
                               limits.has_deadline, limits.deadline);
  line.Clear();
  if (load.end == LoadEnd::kInterrupted) {
    Say("interrupted while opening " + shown_url);
    platform::EndAsInterrupted();
  }
  if (load.end == LoadEnd::kTimedOut) {
    Say("cannot open " + shown_url + ": no answer within the time limit");
    // An abandoned load ends the process here; a plain return would run the destructor of g first.
    if (load.abandoned) platform::EndProcessNow(kExitOpenFailed);
    return kExitOpenFailed;
  }
  if (load.end == LoadEnd::kFailed) {
    Say("cannot open " + shown_url + ": " + (load.reason.empty() ? ErrorText(load.hr) : load.reason));
    return kExitOpenFailed;
  }

  // A playlist leads to its streams: the first that opens is recorded.
  if (IsPlaylist(g.Text(INETSOURCE_TEXT_CONTENT_TYPE), request.url)) {
    // Read once, to its end: a playlist is no live stream to reconnect to.
    g.TearDown();
    // The same URL is loaded a second time on a new source, without SetOptions. The options are
    // applied again to each entry's source below.
    if (!g.CreateSource(std::string(), request.user, request.password, &error)) {
      Say(error);
      return kExitFailure;
    }
    load = LoadWithin(g.file_source.Get(), g.progress.Get(), UrlForLoad(request.url), limits.has_deadline,
                      limits.deadline);
    if (load.end == LoadEnd::kInterrupted) platform::EndAsInterrupted();
    // This comes before the general failure check, because returning from there would destroy g.
    if (load.abandoned) platform::EndProcessNow(kExitOpenFailed);
    std::string body;
    if (load.end != LoadEnd::kLoaded) {
      Say("cannot open " + shown_url + ": " + (load.reason.empty() ? ErrorText(load.hr) : load.reason));
      return kExitOpenFailed;
    }
    if (!ReadPlaylist(&g, limits, &body, &error)) {
      Say("cannot read the playlist " + shown_url + ": " + error);
      return kExitOpenFailed;
    }
    const std::vector<std::string> entries = PlaylistEntries(body);
    bool opened = false;
    for (const std::string& entry : entries) {
      // Each entry gets a new source in place of the one before, whether that was the playlist or
      // an entry that failed.
      g.TearDown();
      if (!g.CreateSource(std::string(), request.user, request.password, &error) ||
          !g.SetOptions(options, &error)) {
        Say(error);
        return kExitFailure;
      }
      load = LoadWithin(g.file_source.Get(), g.progress.Get(), UrlForLoad(entry), limits.has_deadline,
                        limits.deadline);
      if (load.end == LoadEnd::kInterrupted) platform::EndAsInterrupted();
      // A loaded entry is taken as the stream itself; it is not tested with IsPlaylist again.
      if (load.end == LoadEnd::kLoaded) {
        if (!request.quiet) Say("the playlist leads to " + UrlForDisplay(entry));
        opened = true;
        break;
      }
      if (load.abandoned) platform::EndProcessNow(kExitOpenFailed);
      Say("cannot open " + UrlForDisplay(entry) + ": " +
          (load.reason.empty() ? ErrorText(load.hr) : load.reason) + "; trying the next entry");
    }
    if (!opened) {
      Say(entries.empty() ? "the playlist " + shown_url + " names no stream"
                          : "no stream of the playlist " + shown_url + " could be opened");
      return kExitOpenFailed;
    }
  }

  Recorder recorder(request, &g, &line);
  // Attached only now, so that opening and playlist reading go unobserved.
  limits.observer = &recorder;
  std::vector<Part> parts;
  ULONGLONG written = 0;
  TransferFacts facts;
  RunResult run;
  int exit_code = kExitSuccess;
  std::string message;
  double recorded_seconds = 0;
  // Each pass records one file. Only kSplit leads to another pass; any other end leaves the loop.
  for (int number = 1;; ++number) {
    SampleWriter writer;
    StagedOutput output;
    // Taken once and used for both PartName calls, so a name made from the time shows when the
    // file started, not when it ended.
    const double wall_started = WallSeconds();
    const FetchClock::time_point run_started = FetchClock::now();
    recorder.StartPart(0);
    if (!output.Open(recorder.PartName(number, wall_started), &writer, &error)) {
      Say(error);
      return kExitFailure;
    }
    // The limit spans all files: with 10000000 allowed and 4000000 written, this file may take
    // 6000000. The unsigned subtraction relies on written never exceeding max_bytes.
    if (request.has_limit) writer.SetLimit(request.max_bytes - written);
    if (!g.ConnectSink(&writer, &error)) {
      g.TearDown();
      writer.Close();
      output.KeepPartial(0);
      Say(error);
      return kExitFailure;
    }
    // What is already known of the station carries over from the file before; only the byte count
    // starts again.
    TransferFacts part_facts = facts;
    part_facts.bytes = 0;
    run = RunGraph(&g, &writer, limits, &line, run_started, &part_facts);
    ReadSourceFacts(&g, &writer, &part_facts);
    recorded_seconds += std::chrono::duration<double>(FetchClock::now() - run_started).count();
    line.Clear();
    // The sink leaves the graph before its writer is closed.
    g.RemoveSink();
    const ULONGLONG part_bytes = writer.BytesWritten();
    const bool closed = writer.Close();
    written += part_bytes;
    facts = part_facts;
    // A failed Close counts as a write failure even if the run itself ended well.
    if (run.end == RunEnd::kWriteFailed || !closed) {
      Say("cannot write " + output.WrittenPath() + ": " + writer.Error() +
          (part_bytes > 0 ? "; the bytes so far are in " + output.KeepPartial(part_bytes) : std::string()));
      g.TearDown();
      return kExitFailure;
    }
    // The file takes its name now, when what it holds is known (its title).
    output.SetTarget(output.Staged() ? platform::FinalPath(recorder.PartName(number, wall_started))
                                     : output.Target());
    // An empty file is not committed and not listed in parts, so parts can hold fewer entries than
    // there were passes.
    if (part_bytes == 0) {
      output.KeepPartial(0);
    } else if (!output.Commit(&error)) {
      Say(error + "; the bytes are in " + output.WrittenPath());
      g.TearDown();
      return kExitFailure;
    } else {
      parts.push_back(Part{output.Staged() ? output.Target() : output.WrittenPath(), part_bytes});
    }
    if (run.end == RunEnd::kSplit) {
      // This must come before the next pass, whose first PartName call already uses the new file's
      // title.
      recorder.SplitMade();
      continue;
    }
    break;
  }
  g.TearDown();

  // Only a stream that broke off changes the exit code here. Reaching a limit, an interrupt or the
  // server's own end still counts as success.
  if (run.end == RunEnd::kBrokeOff) {
    exit_code = kExitOpenFailed;
    message =
        "the stream broke off after " + DurationText(recorded_seconds) + ": " + ErrorText(run.abort_code);
  }
  // The cue sheet: titles at their times in a single file, from the station's bitrate
  // where it names one, else from the rate the file was recorded at.
  std::string cue_note;
  if (request.titles && request.split == RecordRequest::Split::kNone && parts.size() == 1 &&
      request.output != "-") {
    double byte_rate = 0;
    // Kilobits per second times 125 gives bytes per second: "128" becomes 16000. Text that is no
    // number gives 0 and falls through to the measured rate, where 4800000 bytes in 300 s also
    // make 16000.
    if (!facts.bitrate.empty()) byte_rate = std::atof(facts.bitrate.c_str()) * 125.0;
    if (byte_rate <= 0 && recorded_seconds > 0)
      byte_rate = static_cast<double>(parts[0].bytes) / recorded_seconds;
    std::vector<CueTitle> titles;
    for (const CueTitle& title : recorder.Titles()) {
      if (title.seconds >= static_cast<double>(parts[0].bytes)) continue;  // past the file's end
      // A title at byte 1600000 with 16000 bytes per second lands at 100 s. Without a usable rate
      // it is put at 0 rather than divided by zero.
      titles.push_back(CueTitle{byte_rate > 0 ? title.seconds / byte_rate : 0, title.title});
    }
    if (!WriteCueSheet(parts[0].path, facts.station, facts.server_type, titles, &error)) {
      Say(error);
      // The recording itself is kept. The exit code of a broken-off stream takes precedence over
      // this failure.
      if (exit_code == kExitSuccess) exit_code = kExitFailure;
    } else {
      cue_note = "; cue sheet " + parts[0].path + ".cue";
    }
  }
  // Said even with --quiet, unlike the summary below.
  if (!message.empty())
    Say(message + (parts.empty() ? std::string() : "; recorded so far: " + parts.back().path));
  if (!request.quiet) {
    std::string summary = "recorded " + Count(written) + " bytes in " + DurationText(recorded_seconds);
    if (parts.size() == 1) summary += " into " + parts[0].path;
    if (parts.size() > 1) summary += " into " + std::to_string(parts.size()) + " files";
    if (!facts.station.empty()) summary += "; " + facts.station;
    // The bitrate follows the station's name after a comma, or opens its own clause when there is
    // no name.
    if (!facts.bitrate.empty()) summary += (facts.station.empty() ? "; " : ", ") + facts.bitrate + " kbit/s";
    summary += "; " + GapsText(recorder.Gaps());
    if (recorder.TitleCount() > 0) {
      summary +=
          "; " + std::to_string(recorder.TitleCount()) + (recorder.TitleCount() == 1 ? " title" : " titles");
    }
    summary += cue_note;
    if (run.end == RunEnd::kByteLimit) summary += "; stopped at the byte limit";
    if (run.end == RunEnd::kTimeLimit) summary += "; stopped at the time limit";
    if (run.end == RunEnd::kInterrupted) summary += "; stopped by an interrupt";
    if (run.end == RunEnd::kComplete && run.server_ended) summary += "; the server ended the stream";
    Say(summary);
  }
  return exit_code;
}
