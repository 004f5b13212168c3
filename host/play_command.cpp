// inetsrc play: a URL through the internet reader and the media runtime's own parsers,
// decoders and renderer (IGraphBuilder::Render), to the end of the stream, with a
// progress line of the position and the duration (IMediaSeeking). --null renders the
// decoded audio into the Null Renderer, for machines without sound. The graph needs
// parsers that read a byte stream: where the filter mapper knows none (the Linux
// platform layer has none), play says so before anything is fetched.
#include <cstdio>
#include <string>

#include "com_ref.h"
#include "com_session.h"
#include "commands.h"
#include "exit_codes.h"
#include "inetsource/inetsource.h"
#include "load_call.h"
#include "platform/console.h"
#include "platform/playback.h"
#include "progress.h"
#include "text.h"
#include "url_text.h"

namespace {

// How long one wait for a graph event lasts: as long as a Ctrl-C may go unanswered and
// as often as the progress line changes.
constexpr LONG kEventWaitMs = 250;
constexpr LONGLONG kUnitsPerSecond = 10000000;  // IMediaSeeking's 100 ns units

// "1:05.3", from 100 ns units.
std::string TimeText(LONGLONG units) {
  if (units < 0) units = 0;
  const LONGLONG tenths = units / (kUnitsPerSecond / 10);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld.%lld", static_cast<long long>(tenths / 600),
                static_cast<long long>(tenths / 10 % 60), static_cast<long long>(tenths % 10));
  return text;
}

// Whether the filter mapper knows any filter whose input takes a byte stream (a parser).
bool HasStreamParsers() {
  ComRef<IFilterMapper> mapper;
  if (FAILED(CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                              mapper.OutVoid())))
    return false;
  ComRef<IEnumRegFilters> filters;
  if (FAILED(mapper->EnumMatchingFilters(filters.Out(), 0, TRUE, MEDIATYPE_Stream, GUID_NULL, FALSE, FALSE,
                                         GUID_NULL, GUID_NULL)) ||
      !filters)
    return false;
  REGFILTER* filter = nullptr;
  ULONG fetched = 0;
  if (filters->Next(1, &filter, &fetched) != S_OK || filter == nullptr) return false;
  CoTaskMemFree(filter);
  return true;
}

HRESULT FirstPin(IBaseFilter* filter, PIN_DIRECTION direction, ComRef<IPin>* found) {
  ComRef<IEnumPins> pins;
  HRESULT hr = filter->EnumPins(pins.Out());
  if (FAILED(hr)) return hr;
  for (;;) {
    ComRef<IPin> pin;
    if (pins->Next(1, pin.Out(), nullptr) != S_OK) return VFW_E_NOT_FOUND;
    PIN_DIRECTION pin_direction = PINDIR_INPUT;
    if (SUCCEEDED(pin->QueryDirection(&pin_direction)) && pin_direction == direction) {
      *found->Out() = pin.Get();
      pin.Get()->AddRef();
      return S_OK;
    }
  }
}

// The graph of one play, released in order.
struct PlayGraph {
  ~PlayGraph() {
    if (control) control->Stop();
  }
  ComRef<IGraphBuilder> graph;
  ComRef<IBaseFilter> reader;
  ComRef<IFileSourceFilter> file_source;
  ComRef<IAMOpenProgress> progress;
  ComRef<IMediaControl> control;
  ComRef<IMediaEvent> events;
  ComRef<IMediaSeeking> seeking;
};

// The decoded audio into the Sample Grabber, asked for PCM so that the graph puts the
// parser and the decoder in front of it, then into the Null Renderer.
HRESULT RenderIntoNull(PlayGraph* g, IPin* out) {
  ComRef<IBaseFilter> grabber, renderer;
  HRESULT hr = CoCreateInstance(kSampleGrabberClass, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                grabber.OutVoid());
  if (SUCCEEDED(hr))
    hr = CoCreateInstance(kNullRendererClass, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                          renderer.OutVoid());
  if (SUCCEEDED(hr)) hr = g->graph->AddFilter(grabber.Get(), WSTR("Sample Grabber"));
  if (SUCCEEDED(hr)) hr = g->graph->AddFilter(renderer.Get(), WSTR("Null Renderer"));
  ComRef<ISampleGrabber> grab;
  if (SUCCEEDED(hr)) hr = grab.QueryFrom(grabber.Get(), IID_ISampleGrabber);
  if (FAILED(hr)) return hr;
  AM_MEDIA_TYPE pcm = {};
  pcm.majortype = MEDIATYPE_Audio;
  pcm.subtype = MEDIASUBTYPE_PCM;
  if (FAILED(hr = grab->SetMediaType(&pcm))) return hr;
  grab->SetBufferSamples(FALSE);
  ComRef<IPin> grab_in, grab_out, null_in;
  if (FAILED(hr = FirstPin(grabber.Get(), PINDIR_INPUT, &grab_in)) ||
      FAILED(hr = FirstPin(grabber.Get(), PINDIR_OUTPUT, &grab_out)) ||
      FAILED(hr = FirstPin(renderer.Get(), PINDIR_INPUT, &null_in)))
    return hr;
  if (FAILED(hr = g->graph->Connect(out, grab_in.Get()))) return hr;
  return g->graph->ConnectDirect(grab_out.Get(), null_in.Get(), nullptr);
}

int Failed(int code, const std::string& message) {
  PrintError(message);
  return code;
}

// Stops the graph, says where it was, and ends as the interrupt would have.
[[noreturn]] void EndInterrupted(PlayGraph* g, ProgressLine* line) {
  LONGLONG position = 0;
  if (g->seeking) g->seeking->GetCurrentPosition(&position);
  g->control->Stop();
  line->Clear();
  PrintError("interrupted at " + TimeText(position));
  platform::EndAsInterrupted();
}

int Play(const PlayRequest& request) {
  const std::string shown_url = UrlForDisplay(request.url);
  if (!HasStreamParsers()) {
    return Failed(kExitUsage,
                  "play needs the parsers of a media runtime, and this platform has none (no filter takes "
                  "a byte stream); play runs on Windows, and get fetches the file");
  }
  PlayGraph g;
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                g.graph.OutVoid());
  if (FAILED(hr)) return Failed(kExitFailure, "cannot create the filter graph: " + ErrorText(hr));
  hr = CoCreateInstance(CLSID_InternetReader, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                        g.reader.OutVoid());
  if (hr == REGDB_E_CLASSNOTREG)
    return Failed(kExitFailure, "the internet reader is not registered: run inetsrc register");
  if (FAILED(hr)) return Failed(kExitFailure, "cannot create the internet reader: " + ErrorText(hr));
  if (FAILED(hr = g.file_source.QueryFrom(g.reader.Get(), IID_IFileSourceFilter)) ||
      FAILED(hr = g.graph->AddFilter(g.reader.Get(), WSTR("Internet Reader"))))
    return Failed(kExitFailure, "cannot set up the internet reader: " + ErrorText(hr));
  g.progress.QueryFrom(g.reader.Get(), IID_IAMOpenProgress);

  ProgressLine line(request.show_progress);
  line.ShowText("connecting...");
  LoadResult load = LoadWithin(g.file_source.Get(), g.progress.Get(), UrlForLoad(request.url), false, {});
  line.Clear();
  if (load.end == LoadEnd::kInterrupted) {
    PrintError("interrupted while opening " + shown_url);
    platform::EndAsInterrupted();
  }
  if (load.end != LoadEnd::kLoaded) {
    return Failed(kExitOpenFailed, "cannot open " + shown_url + ": " +
                                       (load.reason.empty() ? ErrorText(load.hr) : load.reason));
  }

  ComRef<IPin> out;
  if (FAILED(hr = FirstPin(g.reader.Get(), PINDIR_OUTPUT, &out)))
    return Failed(kExitFailure, "the internet reader has no output pin: " + ErrorText(hr));
  hr = request.null_renderer ? RenderIntoNull(&g, out.Get()) : g.graph->Render(out.Get());
  if (FAILED(hr)) {
    return Failed(kExitFailure, "cannot play " + shown_url + ": the graph found no parser and decoder " +
                                    (request.null_renderer ? "that give audio from it" : "that render it") +
                                    " (" + ErrorText(hr) + ")");
  }
  if (FAILED(hr = g.control.QueryFrom(g.graph.Get(), IID_IMediaControl)) ||
      FAILED(hr = g.events.QueryFrom(g.graph.Get(), IID_IMediaEvent)))
    return Failed(kExitFailure, "the filter graph cannot be run: " + ErrorText(hr));
  g.seeking.QueryFrom(g.graph.Get(), IID_IMediaSeeking);
  LONGLONG duration = 0;
  if (!g.seeking || FAILED(g.seeking->GetDuration(&duration))) duration = 0;

  platform::InstallInterruptHandler();
  if (FAILED(hr = g.control->Run())) return Failed(kExitFailure, "the graph does not run: " + ErrorText(hr));
  for (;;) {
    if (platform::InterruptRequested()) EndInterrupted(&g, &line);
    LONG code = 0;
    LONG_PTR param1 = 0, param2 = 0;
    if (g.events->GetEvent(&code, &param1, &param2, kEventWaitMs) == S_OK) {
      g.events->FreeEventParams(code, param1, param2);
      if (code == EC_COMPLETE) break;
      if (code == EC_ERRORABORT || code == EC_USERABORT || code == EC_STREAM_ERROR_STOPPED) {
        line.Clear();
        LONGLONG position = 0;
        if (g.seeking) g.seeking->GetCurrentPosition(&position);
        return Failed(kExitOpenFailed, "playing " + shown_url + " stopped at " + TimeText(position) + ": " +
                                           ErrorText(static_cast<HRESULT>(param1)));
      }
      continue;
    }
    LONGLONG position = 0;
    if (g.seeking && SUCCEEDED(g.seeking->GetCurrentPosition(&position))) {
      std::string text = TimeText(position);
      if (duration > 0)
        text += " of " + TimeText(duration) + "  " + std::to_string(position * 100 / duration) + "%";
      line.ShowText(text);
    }
  }
  line.Clear();
  g.control->Stop();
  if (!request.quiet) PrintError("played " + shown_url + " to its end (" + TimeText(duration) + ")");
  return kExitSuccess;
}

}  // namespace

int RunPlay(PlayRequest request) {
  request.show_progress = !request.quiet && platform::IsTerminal(platform::StandardStream::kError);
  ComSession com;
  if (FAILED(com.Result())) return Failed(kExitFailure, "cannot initialise COM: " + ErrorText(com.Result()));
  return Play(request);
}
