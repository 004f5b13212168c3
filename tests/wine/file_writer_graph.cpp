// file_writer_graph: the internet source filter, created by its class identifier through
// the registry, connected straight to the media runtime's own File Writer, then run.
//   file_writer_graph URL FILE [--user NAME --password WORD]
//       runs until the graph completes, then prints what the filter reports:
//       "event <code>", "progress <current> <total>", "content type <type>",
//       "header length <n>". Exit 0 on EC_COMPLETE.
//   file_writer_graph URL FILE --stop-after BYTES
//       runs until the filter has received BYTES, then stops the graph and prints
//       "received <n>", "stop <hresult> <milliseconds>". Exit 0 when Stop succeeded.
// Exit 2 when Load fails, 1 on any other failure (with a line on standard error).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "probe_util.h"
#include "source/internet_source_ids.h"

namespace {

using probe::Ref;

constexpr LONG kCompletionWaitMs = 20000;
constexpr double kProgressWaitMs = 20000;

struct Options {
  const char* url = nullptr;
  const char* file = nullptr;
  const char* user = nullptr;
  const char* password = nullptr;
  LONGLONG stop_after = -1;  // >= 0: stop once this many bytes are in
};

int Fail(const char* what, HRESULT hr) {
  std::fprintf(stderr, "file_writer_graph: %s (0x%08lx)\n", what, static_cast<unsigned long>(hr));
  return 1;
}

// The filters and interfaces of one run, released in order by the destructor.
struct Graph {
  ~Graph() {
    if (control) control->Stop();
    if (graph && source) graph->RemoveFilter(source.Get());
    if (graph && writer) graph->RemoveFilter(writer.Get());
  }
  Ref<IGraphBuilder> graph;
  Ref<IBaseFilter> source;
  Ref<IBaseFilter> writer;
  Ref<IMediaControl> control;
  Ref<IMediaEvent> events;
  Ref<IInternetSourceInfo> info;
  Ref<IAMOpenProgress> progress;
};

int Run(const Options& options) {
  Graph g;
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                g.graph.OutVoid());
  if (FAILED(hr)) return Fail("no filter graph", hr);
  hr = CoCreateInstance(CLSID_InternetSourceFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                        g.source.OutVoid());
  if (FAILED(hr)) return Fail("no internet source filter", hr);
  hr = CoCreateInstance(probe::CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                        g.writer.OutVoid());
  if (FAILED(hr)) return Fail("no File Writer", hr);
  if (FAILED(hr = g.info.QueryFrom(g.source.Get(), IID_IInternetSourceInfo)))
    return Fail("no source info", hr);
  if (FAILED(hr = g.progress.QueryFrom(g.source.Get(), IID_IAMOpenProgress))) return Fail("no progress", hr);
  if (options.user != nullptr) {
    std::wstring user = probe::Widen(options.user), password = probe::Widen(options.password);
    if (FAILED(hr = g.info->SetUserName(user.c_str())) || FAILED(hr = g.info->SetPassword(password.c_str())))
      return Fail("credentials refused", hr);
  }
  if (FAILED(hr = g.graph->AddFilter(g.source.Get(), L"Internet Source")))
    return Fail("AddFilter source", hr);
  if (FAILED(hr = g.graph->AddFilter(g.writer.Get(), L"File Writer"))) return Fail("AddFilter writer", hr);

  Ref<IFileSourceFilter> file_source;
  if (FAILED(hr = file_source.QueryFrom(g.source.Get(), IID_IFileSourceFilter))) return Fail("no Load", hr);
  std::wstring url = probe::Widen(options.url);
  hr = file_source->Load(url.c_str(), nullptr);
  if (FAILED(hr)) {
    std::printf("load 0x%08lx\n", static_cast<unsigned long>(hr));
    return 2;
  }
  Ref<IFileSinkFilter> sink;
  if (FAILED(hr = sink.QueryFrom(g.writer.Get(), IID_IFileSinkFilter))) return Fail("no IFileSinkFilter", hr);
  std::wstring file = probe::Widen(options.file);
  if (FAILED(hr = sink->SetFileName(file.c_str(), nullptr))) return Fail("SetFileName", hr);

  Ref<IPin> out, in;
  if (FAILED(hr = probe::FindPin(g.source.Get(), PINDIR_OUTPUT, out.Out()))) return Fail("no output pin", hr);
  if (FAILED(hr = probe::FindPin(g.writer.Get(), PINDIR_INPUT, in.Out()))) return Fail("no input pin", hr);
  if (FAILED(hr = g.graph->ConnectDirect(out.Get(), in.Get(), nullptr))) return Fail("ConnectDirect", hr);
  if (FAILED(hr = g.control.QueryFrom(g.graph.Get(), IID_IMediaControl))) return Fail("no IMediaControl", hr);
  if (FAILED(hr = g.events.QueryFrom(g.graph.Get(), IID_IMediaEvent))) return Fail("no IMediaEvent", hr);
  if (FAILED(hr = g.control->Run())) return Fail("Run", hr);

  if (options.stop_after >= 0) {
    LONGLONG total = 0, current = 0;
    const double give_up = probe::NowMs() + kProgressWaitMs;
    while (SUCCEEDED(g.progress->QueryProgress(&total, &current)) && current < options.stop_after &&
           probe::NowMs() < give_up) {
      Sleep(10);
    }
    std::printf("received %lld\n", static_cast<long long>(current));
    const double asked = probe::NowMs();
    hr = g.control->Stop();
    std::printf("stop 0x%08lx %.0f\n", static_cast<unsigned long>(hr), probe::NowMs() - asked);
    return hr == S_OK && current >= options.stop_after ? 0 : 1;
  }

  LONG code = 0;
  hr = g.events->WaitForCompletion(kCompletionWaitMs, &code);
  if (FAILED(hr)) return Fail("no completion", hr);
  std::printf("event %ld\n", static_cast<long>(code));
  LONGLONG total = -1, current = -1;
  hr = g.progress->QueryProgress(&total, &current);
  std::printf("progress %lld %lld\n", static_cast<long long>(current), static_cast<long long>(total));
  LPWSTR type = nullptr;
  hr = g.info->GetContentType(&type);
  std::printf("content type %s\n", SUCCEEDED(hr) ? probe::Narrow(type).c_str() : "unknown");
  CoTaskMemFree(type);
  LONG header = -1;
  g.info->GetHeaderLength(&header);
  std::printf("header length %ld\n", static_cast<long>(header));
  return code == EC_COMPLETE ? 0 : 1;
}

bool Parse(int argc, char** argv, Options* options) {
  if (argc < 3) return false;
  options->url = argv[1];
  options->file = argv[2];
  for (int i = 3; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--user") == 0) {
      options->user = argv[i + 1];
    } else if (std::strcmp(argv[i], "--password") == 0) {
      options->password = argv[i + 1];
    } else if (std::strcmp(argv[i], "--stop-after") == 0) {
      options->stop_after = std::atoll(argv[i + 1]);
    } else {
      return false;
    }
  }
  return (argc % 2) == 1 && (options->user == nullptr) == (options->password == nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, &options)) {
    std::fprintf(stderr, "usage: file_writer_graph URL FILE [--user U --password P] [--stop-after BYTES]\n");
    return 1;
  }
  std::setvbuf(stdout, nullptr, _IONBF, 0);  // a program that hangs still shows how far it got
  if (FAILED(CoInitialize(nullptr))) return 1;
  int code = Run(options);
  CoUninitialize();
  std::fflush(stdout);
  return code;
}
