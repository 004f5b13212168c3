// play_graph: a pull source (the media runtime's File Source on a path, or the internet
// reader on a URL) rendered by the graph's own parsers into a Sample Grabber set to PCM
// and the Null Renderer, with no clock, run to its end.
//   play_graph file|reader LOCATION [--seek-to FRACTION] [--seek-while-running]
// Prints, one per line: "subtype {GUID}" (the source pin's connection subtype),
// "chain NAME > NAME ..." (the filters the graph holds), "duration <100 ns units>",
// "event <code>", "pcm <bytes>" (decoded bytes that reached the grabber), "ms <time from
// Run to the end>", "total-ms <time from Load to the end>". --seek-to seeks to that fraction of the duration
// (0.5: the middle) before running; --seek-while-running seeks there (the middle without --seek-to) once the
// first PCM sample is in instead, and prints "seek-ms <SetPositions to the first sample
// after it>".
// Exit 0 on EC_COMPLETE, 2 when Load fails ("load <hresult>"), 3 when the graph cannot be
// built ("render <hresult>"), 1 on anything else (a line on standard error).
#include <qedit.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "inetsource/inetsource.h"
#include "probe_util.h"

namespace {

using probe::Ref;

// {C1F400A0-3F08-11D3-9F0B-006008039E37} and {C1F400A4-...}: the runtime's Sample Grabber
// and Null Renderer, which the system headers do not name.
constexpr CLSID kSampleGrabber = {
    0xC1F400A0, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
constexpr CLSID kNullRenderer = {
    0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};

constexpr LONG kCompletionWaitMs = 60000;
constexpr double kFirstSampleWaitMs = 20000;

int Fail(const char* what, HRESULT hr) {
  std::fprintf(stderr, "play_graph: %s (0x%08lx)\n", what, static_cast<unsigned long>(hr));
  return 1;
}

// Counts the decoded bytes; a static object, so its reference count means nothing.
class PcmCounter : public ISampleGrabberCB {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_ISampleGrabberCB)) {
      *out = static_cast<ISampleGrabberCB*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP SampleCB(double, IMediaSample* sample) override {
    bytes_ += sample->GetActualDataLength();
    ++samples_;
    return S_OK;
  }
  STDMETHODIMP BufferCB(double, BYTE*, LONG) override { return E_NOTIMPL; }

  std::atomic<long long> bytes_{0};  // PCM bytes received so far
  std::atomic<long> samples_{0};     // samples received so far
};

PcmCounter g_counter;

struct Options {
  bool reader = false;  // the internet reader, else the File Source
  const char* location = nullptr;
  double seek_to = -1;  // the fraction of the duration to seek to; < 0: none
  bool seek_while_running = false;
  // --parser CLSID SUBTYPE: only connect the source to that parser with that subtype.
  const char* parser = nullptr;
  const char* subtype = nullptr;
};

std::string GuidText(const GUID& guid) {
  WCHAR text[40] = {0};
  StringFromGUID2(guid, text, 40);
  return probe::Narrow(text);
}

GUID GuidFrom(const char* text) {
  GUID guid = GUID_NULL;
  std::wstring wide = probe::Widen(text);
  CLSIDFromString(const_cast<LPOLESTR>(wide.c_str()), &guid);
  return guid;
}

// Which subtypes a parser takes from a pull pin: the source's pin is connected straight
// to it with a media type of that subtype; prints "accept <hresult>" and the subtype the
// connection ended with.
int TryParser(IGraphBuilder* graph, IPin* out, const Options& options) {
  Ref<IBaseFilter> parser;
  HRESULT hr = CoCreateInstance(GuidFrom(options.parser), nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                parser.OutVoid());
  if (FAILED(hr)) return Fail("no such parser", hr);
  if (FAILED(hr = graph->AddFilter(parser.Get(), L"Parser"))) return Fail("AddFilter parser", hr);
  Ref<IPin> in;
  if (FAILED(hr = probe::FindPin(parser.Get(), PINDIR_INPUT, in.Out()))) return Fail("no parser input", hr);
  AM_MEDIA_TYPE type = {};
  type.majortype = MEDIATYPE_Stream;
  type.subtype = GuidFrom(options.subtype);
  type.bFixedSizeSamples = TRUE;
  type.lSampleSize = 1;
  type.formattype = FORMAT_None;
  hr = graph->ConnectDirect(out, in.Get(), &type);
  std::printf("accept 0x%08lx\n", static_cast<unsigned long>(hr));
  AM_MEDIA_TYPE connected = {};
  if (SUCCEEDED(out->ConnectionMediaType(&connected))) {
    std::printf("subtype %s\n", GuidText(connected.subtype).c_str());
    CoTaskMemFree(connected.pbFormat);
    if (connected.pUnk != nullptr) connected.pUnk->Release();
  }
  graph->RemoveFilter(parser.Get());
  return SUCCEEDED(hr) ? 0 : 3;
}

// The names of the graph's filters, in the order the graph lists them.
std::string Chain(IGraphBuilder* graph) {
  Ref<IEnumFilters> filters;
  std::string chain;
  if (FAILED(graph->EnumFilters(filters.Out()))) return chain;
  IBaseFilter* filter = nullptr;
  while (filters->Next(1, &filter, nullptr) == S_OK) {
    FILTER_INFO info = {};
    if (SUCCEEDED(filter->QueryFilterInfo(&info))) {
      CLSID clsid = GUID_NULL;
      filter->GetClassID(&clsid);
      chain += (chain.empty() ? "" : " > ") + probe::Narrow(info.achName) + " " + GuidText(clsid);
      if (info.pGraph != nullptr) info.pGraph->Release();
    }
    filter->Release();
  }
  return chain;
}

// Waits until the grabber has seen more samples than `seen`; false after the bound.
bool WaitForSampleAfter(long seen) {
  const double give_up = probe::NowMs() + kFirstSampleWaitMs;
  while (g_counter.samples_.load() <= seen) {
    if (probe::NowMs() > give_up) return false;
    Sleep(1);
  }
  return true;
}

int Run(const Options& options) {
  Ref<IGraphBuilder> graph;
  HRESULT hr =
      CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.OutVoid());
  if (FAILED(hr)) return Fail("no filter graph", hr);
  Ref<IBaseFilter> source, grabber, renderer;
  hr = CoCreateInstance(options.reader ? CLSID_InternetReader : CLSID_AsyncReader, nullptr,
                        CLSCTX_INPROC_SERVER, IID_IBaseFilter, source.OutVoid());
  if (FAILED(hr)) return Fail("no source filter", hr);
  if (FAILED(hr = CoCreateInstance(kSampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   grabber.OutVoid())))
    return Fail("no Sample Grabber", hr);
  if (FAILED(hr = CoCreateInstance(kNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   renderer.OutVoid())))
    return Fail("no Null Renderer", hr);
  if (FAILED(hr = graph->AddFilter(source.Get(), L"Source"))) return Fail("AddFilter source", hr);
  if (FAILED(hr = graph->AddFilter(grabber.Get(), L"Grabber"))) return Fail("AddFilter grabber", hr);
  if (FAILED(hr = graph->AddFilter(renderer.Get(), L"Null Renderer"))) return Fail("AddFilter renderer", hr);

  Ref<IFileSourceFilter> file_source;
  if (FAILED(hr = file_source.QueryFrom(source.Get(), IID_IFileSourceFilter))) return Fail("no Load", hr);
  std::wstring location = probe::Widen(options.location);
  const double loading = probe::NowMs();
  if (FAILED(hr = file_source->Load(location.c_str(), nullptr))) {
    std::printf("load 0x%08lx\n", static_cast<unsigned long>(hr));
    return 2;
  }

  Ref<ISampleGrabber> grab;
  if (FAILED(hr = grab.QueryFrom(grabber.Get(), IID_ISampleGrabber))) return Fail("no ISampleGrabber", hr);
  AM_MEDIA_TYPE pcm = {};
  pcm.majortype = MEDIATYPE_Audio;
  pcm.subtype = MEDIASUBTYPE_PCM;
  if (FAILED(hr = grab->SetMediaType(&pcm))) return Fail("SetMediaType", hr);
  grab->SetBufferSamples(FALSE);
  if (FAILED(hr = grab->SetCallback(&g_counter, 0))) return Fail("SetCallback", hr);

  // The graph puts the parser and decoder it finds between the source and the grabber.
  Ref<IPin> out, grab_in, grab_out, null_in;
  if (FAILED(hr = probe::FindPin(source.Get(), PINDIR_OUTPUT, out.Out()))) return Fail("no source pin", hr);
  if (FAILED(hr = probe::FindPin(grabber.Get(), PINDIR_INPUT, grab_in.Out())))
    return Fail("no grabber in", hr);
  if (FAILED(hr = probe::FindPin(grabber.Get(), PINDIR_OUTPUT, grab_out.Out())))
    return Fail("no grabber out", hr);
  if (FAILED(hr = probe::FindPin(renderer.Get(), PINDIR_INPUT, null_in.Out()))) return Fail("no null in", hr);
  if (options.parser != nullptr) return TryParser(graph.Get(), out.Get(), options);
  hr = graph->Connect(out.Get(), grab_in.Get());
  AM_MEDIA_TYPE connected = {};
  if (SUCCEEDED(out->ConnectionMediaType(&connected))) {
    std::printf("subtype %s\n", GuidText(connected.subtype).c_str());
    CoTaskMemFree(connected.pbFormat);
    if (connected.pUnk != nullptr) connected.pUnk->Release();
  }
  if (FAILED(hr)) {
    std::printf("chain %s\n", Chain(graph.Get()).c_str());
    std::printf("render 0x%08lx\n", static_cast<unsigned long>(hr));
    return 3;
  }
  if (FAILED(hr = graph->ConnectDirect(grab_out.Get(), null_in.Get(), nullptr))) {
    std::printf("render 0x%08lx\n", static_cast<unsigned long>(hr));
    return 3;
  }
  std::printf("chain %s\n", Chain(graph.Get()).c_str());

  // No clock: the graph runs as fast as the filters go.
  Ref<IMediaFilter> media_filter;
  if (FAILED(hr = media_filter.QueryFrom(graph.Get(), IID_IMediaFilter))) return Fail("no IMediaFilter", hr);
  if (FAILED(hr = media_filter->SetSyncSource(nullptr))) return Fail("SetSyncSource(NULL)", hr);

  Ref<IMediaSeeking> seeking;
  if (FAILED(hr = seeking.QueryFrom(graph.Get(), IID_IMediaSeeking))) return Fail("no IMediaSeeking", hr);
  LONGLONG duration = 0;
  seeking->GetDuration(&duration);
  std::printf("duration %lld\n", static_cast<long long>(duration));
  LONGLONG target =
      static_cast<LONGLONG>(static_cast<double>(duration) * (options.seek_to < 0 ? 0.5 : options.seek_to));
  if (options.seek_to >= 0 && !options.seek_while_running &&
      FAILED(hr = seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr,
                                        AM_SEEKING_NoPositioning)))
    return Fail("SetPositions", hr);

  Ref<IMediaControl> control;
  Ref<IMediaEvent> events;
  if (FAILED(hr = control.QueryFrom(graph.Get(), IID_IMediaControl))) return Fail("no IMediaControl", hr);
  if (FAILED(hr = events.QueryFrom(graph.Get(), IID_IMediaEvent))) return Fail("no IMediaEvent", hr);
  const double started = probe::NowMs();
  if (FAILED(hr = control->Run())) return Fail("Run", hr);
  if (options.seek_while_running) {
    if (!WaitForSampleAfter(0)) return Fail("no first sample", E_FAIL);
    const double asked = probe::NowMs();
    hr = seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    if (FAILED(hr)) return Fail("SetPositions while running", hr);
    // Samples that were on their way while the seek flushed are counted before it returns.
    const long seen = g_counter.samples_.load();
    g_counter.bytes_ = 0;
    if (!WaitForSampleAfter(seen)) return Fail("no sample after the seek", E_FAIL);
    std::printf("seek-ms %.1f\n", probe::NowMs() - asked);
  }
  LONG code = 0;
  hr = events->WaitForCompletion(kCompletionWaitMs, &code);
  const double elapsed = probe::NowMs() - started;
  const double total = probe::NowMs() - loading;
  control->Stop();
  if (FAILED(hr)) return Fail("no completion", hr);
  std::printf("event %ld\n", static_cast<long>(code));
  std::printf("pcm %lld\n", g_counter.bytes_.load());
  std::printf("ms %.1f\n", elapsed);
  std::printf("total-ms %.1f\n", total);
  graph->RemoveFilter(renderer.Get());
  graph->RemoveFilter(grabber.Get());
  graph->RemoveFilter(source.Get());
  return code == EC_COMPLETE ? 0 : 1;
}

bool Parse(int argc, char** argv, Options* options) {
  if (argc < 3) return false;
  if (std::strcmp(argv[1], "reader") == 0) {
    options->reader = true;
  } else if (std::strcmp(argv[1], "file") != 0) {
    return false;
  }
  options->location = argv[2];
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seek-to") == 0 && i + 1 < argc) {
      options->seek_to = std::atof(argv[++i]);
      if (options->seek_to < 0 || options->seek_to >= 1) return false;
    } else if (std::strcmp(argv[i], "--parser") == 0 && i + 2 < argc) {
      options->parser = argv[++i];
      options->subtype = argv[++i];
    } else if (std::strcmp(argv[i], "--seek-while-running") == 0) {
      options->seek_while_running = true;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: play_graph file|reader LOCATION [--seek-to FRACTION] [--seek-while-running]\n");
    return 1;
  }
  std::setvbuf(stdout, nullptr, _IONBF, 0);  // a program that hangs still shows how far it got
  if (FAILED(CoInitialize(nullptr))) return 1;
  int code = Run(options);
  CoUninitialize();
  return code;
}
