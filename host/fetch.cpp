#include "fetch.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "com_ref.h"
#include "exit_codes.h"
#include "platform/console.h"
#include "sample_writer.h"
#include "sink_filter.h"
#include "source/internet_source_ids.h"
#include "text.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long one wait for a graph event lasts: the loop looks at the interrupt, the
// limits and the progress line between waits.
constexpr LONG kEventWaitMs = 50;
constexpr double kProgressIntervalSeconds = 0.25;
// After the sink has seen the end of the stream, how long the graph's EC_COMPLETE (or
// an error) may take before the sink's own word is taken for it.
constexpr double kCompletionGraceSeconds = 2.0;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

FetchOutcome Failed(int code, std::string message) {
  FetchOutcome outcome;
  outcome.exit_code = code;
  outcome.message = std::move(message);
  return outcome;
}

// The first output pin of a filter.
HRESULT FindOutputPin(IBaseFilter* filter, ComRef<IPin>* found) {
  ComRef<IEnumPins> pins;
  HRESULT hr = filter->EnumPins(pins.Out());
  if (FAILED(hr)) return hr;
  for (;;) {
    ComRef<IPin> pin;
    ULONG fetched = 0;
    if (pins->Next(1, pin.Out(), &fetched) != S_OK || fetched != 1) return VFW_E_NOT_FOUND;
    PIN_DIRECTION direction = PINDIR_INPUT;
    if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT) {
      *found->Out() = pin.Get();
      pin.Get()->AddRef();
      return S_OK;
    }
  }
}

// Reads what the source filter knows now into the facts.
void ReadSourceFacts(IInternetSourceInfo* info, IAMOpenProgress* progress, TransferFacts* facts) {
  LONGLONG current = 0;
  if (progress != nullptr && SUCCEEDED(progress->QueryProgress(nullptr, &current)) && current >= 0) {
    facts->bytes = static_cast<ULONGLONG>(current);
  }
  if (info == nullptr) return;
  if (facts->content_type.empty()) {
    LPWSTR type = nullptr;
    if (SUCCEEDED(info->GetContentType(&type)) && type != nullptr) {
      facts->content_type = Narrow(type);
      CoTaskMemFree(type);
    }
  }
  if (facts->bytes > 0) {
    LONG length = 0;
    if (SUCCEEDED(info->GetHeaderLength(&length))) {
      facts->header_known = true;
      facts->header_length = length;
    }
  }
}

// How a run of the graph ended.
enum class RunEnd { kComplete, kLimit, kTime, kInterrupted, kAborted, kWriteFailed };

// The objects of one fetch, released in the right order whatever way it ends.
class FetchGraph {
 public:
  ~FetchGraph() { TearDown(); }

  // Stops the graph, breaks the connection and takes the filters out, so that no
  // reference cycle between the two filters outlives the graph.
  void TearDown() {
    if (control) control->Stop();
    if (graph && source_out) graph->Disconnect(source_out.Get());
    if (graph && sink != nullptr) graph->Disconnect(sink->InputPin());
    if (graph && source) graph->RemoveFilter(source.Get());
    if (graph && sink != nullptr) graph->RemoveFilter(sink->BaseFilter());
    if (sink != nullptr) sink->BaseFilter()->Release();
    sink = nullptr;
    events.Reset();
    control.Reset();
    source_out.Reset();
    progress.Reset();
    info.Reset();
    file_source.Reset();
    source.Reset();
    graph.Reset();
  }

  ComRef<IGraphBuilder> graph;
  ComRef<IBaseFilter> source;
  ComRef<IFileSourceFilter> file_source;
  ComRef<IInternetSourceInfo> info;
  ComRef<IAMOpenProgress> progress;
  ComRef<IPin> source_out;
  ComRef<IMediaControl> control;
  ComRef<IMediaEvent> events;
  SinkFilter* sink = nullptr;  // one reference held, or null
};

// Takes one event if there is one within the wait; false when there was none.
bool NextEvent(IMediaEvent* events, LONG wait_ms, LONG* code, LONG_PTR* param1) {
  LONG_PTR param2 = 0;
  if (events->GetEvent(code, param1, &param2, wait_ms) != S_OK) return false;
  events->FreeEventParams(*code, *param1, param2);
  return true;
}

// Load on a thread of its own, so that Ctrl-C is answered while it waits for the
// server's first answer.
struct LoadCall {
  IFileSourceFilter* filter;  // the filter, a reference held by the caller
  WideString url;             // what to load
  HRESULT result = E_FAIL;    // Load's answer, once done is set
  platform::Event done{platform::Event::Reset::Manual};
};

DWORD RunLoad(void* raw) {
  auto* call = static_cast<LoadCall*>(raw);
  call->result = call->filter->Load(call->url.c_str(), nullptr);
  call->done.Set();
  return 0;
}

// Load's answer. On Ctrl-C before it answers the program ends at once with the
// interrupted code: a Load in progress cannot be cut short, and nothing has been written.
HRESULT LoadInterruptibly(IFileSourceFilter* filter, const WideString& url) {
  auto* call = new LoadCall;
  call->filter = filter;
  call->url = url;
  platform::ThreadHandle thread = platform::StartThread(&RunLoad, call);
  if (thread == nullptr) {
    RunLoad(call);
  } else {
    while (!call->done.Wait(kEventWaitMs)) {
      if (platform::InterruptRequested()) {
        std::fprintf(stderr, "inetsrc: interrupted while opening the URL\n");
        std::fflush(stderr);
        std::_Exit(kExitInterrupted);
      }
    }
    platform::JoinThread(thread);
  }
  HRESULT hr = call->result;
  delete call;
  return hr;
}

// A new or regular output file is written as FILE.part and renamed when done; anything
// else (a device such as /dev/null, a pipe) is written as it is and never replaced.
bool StagesThroughPartFile(const std::string& path) {
  std::error_code error;
  std::filesystem::file_status status = std::filesystem::status(path, error);
  return !std::filesystem::exists(status) || std::filesystem::is_regular_file(status);
}

bool IsAbort(LONG code) {
  return code == EC_ERRORABORT || code == EC_USERABORT || code == EC_STREAM_ERROR_STOPPED;
}

}  // namespace

FetchOutcome Fetch(const FetchRequest& request) {
  const std::string shown_url = UrlForDisplay(request.url);
  const bool to_stdout = request.output == "-";
  const bool staged = !to_stdout && StagesThroughPartFile(request.output);
  const std::string part_path = staged ? request.output + ".part" : request.output;
  // The writer outlives the graph: the sink writes into it until the graph is torn down.
  SampleWriter writer;
  FetchGraph g;

  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                g.graph.OutVoid());
  if (FAILED(hr)) return Failed(kExitFailure, "cannot create the filter graph (" + HresultText(hr) + ")");

  hr = CoCreateInstance(CLSID_InternetSourceFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                        g.source.OutVoid());
  if (hr == REGDB_E_CLASSNOTREG) {
    return Failed(kExitFailure, "the internet source filter is not registered: run inetsrc register");
  }
  if (FAILED(hr))
    return Failed(kExitFailure, "cannot create the internet source filter (" + HresultText(hr) + ")");
  if (FAILED(g.file_source.QueryFrom(g.source.Get(), IID_IFileSourceFilter)) ||
      FAILED(g.info.QueryFrom(g.source.Get(), IID_IInternetSourceInfo))) {
    return Failed(kExitFailure, "the registered source filter lacks its interfaces");
  }
  g.progress.QueryFrom(g.source.Get(), IID_IAMOpenProgress);  // progress is optional

  if (request.has_user) {
    WideString user = Widen(request.user);
    WideString password = Widen(request.password);
    hr = g.info->SetUserName(user.c_str());
    if (SUCCEEDED(hr)) hr = g.info->SetPassword(password.c_str());
    password.assign(password.size(), WCHAR(0));
    if (FAILED(hr))
      return Failed(kExitFailure, "cannot hand the credentials to the filter (" + HresultText(hr) + ")");
  }

  hr = g.graph->AddFilter(g.source.Get(), WSTR("Internet Source"));
  if (FAILED(hr))
    return Failed(kExitFailure, "cannot add the source filter to the graph (" + HresultText(hr) + ")");

  WideString url = Widen(request.url);
  hr = LoadInterruptibly(g.file_source.Get(), url);
  if (FAILED(hr)) return Failed(kExitOpenFailed, "cannot open " + shown_url + " (" + HresultText(hr) + ")");

  if (to_stdout) {
    platform::SetBinaryStandardOutput();
    writer.OpenStandardOutput();
  } else if (!writer.OpenFile(part_path)) {
    return Failed(kExitFailure, "cannot create " + part_path + ": " + writer.Error());
  }
  if (request.has_limit) writer.SetLimit(request.max_bytes);

  // From here on a failure must not leave the partial file behind.
  auto fail = [&](int code, std::string message) {
    g.TearDown();
    writer.Close();
    if (staged) std::remove(part_path.c_str());
    return Failed(code, std::move(message));
  };

  g.sink = new SinkFilter(&writer);
  g.sink->BaseFilter()->AddRef();
  hr = g.graph->AddFilter(g.sink->BaseFilter(), WSTR("Sink"));
  if (FAILED(hr)) return fail(kExitFailure, "cannot add the sink to the graph (" + HresultText(hr) + ")");
  hr = FindOutputPin(g.source.Get(), &g.source_out);
  if (FAILED(hr)) return fail(kExitFailure, "the source filter has no output pin (" + HresultText(hr) + ")");
  hr = g.graph->ConnectDirect(g.source_out.Get(), g.sink->InputPin(), nullptr);
  if (FAILED(hr))
    return fail(kExitFailure, "cannot connect the source to the sink (" + HresultText(hr) + ")");
  if (FAILED(g.control.QueryFrom(g.graph.Get(), IID_IMediaControl)) ||
      FAILED(g.events.QueryFrom(g.graph.Get(), IID_IMediaEvent))) {
    return fail(kExitFailure, "the filter graph offers no media control or events");
  }

  FetchOutcome outcome;
  ProgressLine line(request.show_progress);
  const Clock::time_point started = Clock::now();
  hr = g.control->Run();
  if (FAILED(hr)) return fail(kExitFailure, "cannot run the graph (" + HresultText(hr) + ")");

  RunEnd end = RunEnd::kComplete;
  HRESULT abort_code = S_OK;
  double last_progress = -kProgressIntervalSeconds;
  double end_seen_at = -1;
  for (;;) {
    LONG code = 0;
    LONG_PTR param1 = 0;
    if (NextEvent(g.events.Get(), kEventWaitMs, &code, &param1)) {
      if (code == EC_COMPLETE) {
        end = RunEnd::kComplete;
        break;
      }
      if (IsAbort(code)) {
        end = RunEnd::kAborted;
        abort_code = static_cast<HRESULT>(param1);
        break;
      }
      continue;  // other events carry nothing for us
    }
    double now = SecondsSince(started);
    if (platform::InterruptRequested()) {
      end = RunEnd::kInterrupted;
      break;
    }
    if (writer.Failed()) {
      end = RunEnd::kWriteFailed;
      break;
    }
    if (writer.LimitReached()) {
      end = RunEnd::kLimit;
      break;
    }
    if (request.seconds > 0 && now >= request.seconds) {
      end = RunEnd::kTime;
      break;
    }
    if (writer.EndSeen()) {
      if (end_seen_at < 0) end_seen_at = now;
      if (now - end_seen_at >= kCompletionGraceSeconds) break;  // complete, the sink says
    }
    if (now - last_progress >= kProgressIntervalSeconds) {
      ReadSourceFacts(g.info.Get(), g.progress.Get(), &outcome.facts);
      outcome.facts.seconds = now;
      line.Show(outcome.facts);
      last_progress = now;
    }
  }
  // An error reported right after the end still counts.
  if (end == RunEnd::kComplete) {
    LONG code = 0;
    LONG_PTR param1 = 0;
    while (NextEvent(g.events.Get(), 0, &code, &param1)) {
      if (IsAbort(code)) {
        end = RunEnd::kAborted;
        abort_code = static_cast<HRESULT>(param1);
        break;
      }
    }
  }
  outcome.facts.seconds = SecondsSince(started);
  ReadSourceFacts(g.info.Get(), g.progress.Get(), &outcome.facts);
  line.Clear();
  g.TearDown();
  outcome.facts.bytes = writer.BytesWritten();
  std::string tiling = writer.TilingFault();
  bool closed = writer.Close();

  if (end == RunEnd::kAborted) {
    if (staged) std::remove(part_path.c_str());
    return Failed(kExitFailure, "the transfer was aborted (" + HresultText(abort_code) + ")");
  }
  if (end == RunEnd::kWriteFailed || !closed) {
    if (staged) std::remove(part_path.c_str());
    return Failed(kExitFailure, "cannot write " + (to_stdout ? std::string("standard output") : part_path) +
                                    ": " + writer.Error());
  }
  if (staged && !platform::MoveFileOver(part_path, request.output)) {
    std::remove(part_path.c_str());
    return Failed(kExitFailure, "cannot rename " + part_path + " to " + request.output);
  }
  if (end == RunEnd::kInterrupted) {
    outcome.exit_code = kExitInterrupted;
    outcome.message = "interrupted; " + std::to_string(static_cast<unsigned long long>(outcome.facts.bytes)) +
                      " bytes written";
    return outcome;
  }
  if (!tiling.empty()) {
    outcome.exit_code = kExitFailure;
    outcome.message = "the stream's positions do not tile it: " + tiling;
    return outcome;
  }
  if (end == RunEnd::kLimit) outcome.stop_reason = "byte limit";
  if (end == RunEnd::kTime) outcome.stop_reason = "time limit";
  return outcome;
}
