#include "fetch_graph.h"

#include "filter_library.h"
#include "text.h"

namespace {

// The first output pin of a filter.
HRESULT FindOutputPin(IBaseFilter* filter, ComRef<IPin>* found) {
  ComRef<IEnumPins> pins;
  HRESULT hr = filter->EnumPins(pins.Out());
  if (FAILED(hr)) return hr;
  for (;;) {
    ComRef<IPin> pin;
    ULONG fetched = 0;
    // The end of the enumeration is S_FALSE, which is a success code, so a FAILED test would miss
    // it and loop on.
    if (pins->Next(1, pin.Out(), &fetched) != S_OK || fetched != 1) return VFW_E_NOT_FOUND;
    PIN_DIRECTION direction = PINDIR_INPUT;
    if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT) {
      *found->Out() = pin.Get();
      // The local reference is released when this scope ends, so the caller's pointer needs one of
      // its own.
      pin.Get()->AddRef();
      return S_OK;
    }
  }
}

bool Fail(std::string* error, const std::string& what, HRESULT hr) {
  *error = what + ": " + ErrorText(hr);
  return false;
}

}  // namespace

bool FetchGraph::CreateSource(const std::string& library, const std::string& user,
                              const std::string& password, std::string* error) {
  HRESULT hr =
      CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.OutVoid());
  if (FAILED(hr)) return Fail(error, "cannot create the filter graph", hr);
  if (!library.empty()) {
    hr = CreateFilterFromLibrary(library, IID_IBaseFilter, source.OutVoid(), error);
    if (FAILED(hr)) return false;
  } else {
    hr = CoCreateInstance(CLSID_InternetSourceFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                          source.OutVoid());
  }
  if (hr == REGDB_E_CLASSNOTREG) {
    *error = "the internet source filter is not registered: run inetsrc register";
    return false;
  }
  if (FAILED(hr)) return Fail(error, "cannot create the internet source filter", hr);
  if (FAILED(file_source.QueryFrom(source.Get(), IID_IFileSourceFilter)) ||
      FAILED(info.QueryFrom(source.Get(), IID_IInternetSourceInfo))) {
    *error = "the registered source filter lacks its interfaces";
    return false;
  }
  progress.QueryFrom(source.Get(), IID_IAMOpenProgress);
  if (!user.empty()) {
    WideString wide_user = Widen(user);
    WideString wide_password = Widen(password);
    hr = info->SetUserName(wide_user.c_str());
    if (SUCCEEDED(hr)) hr = info->SetPassword(wide_password.c_str());
    wide_password.assign(wide_password.size(), WCHAR(0));
    if (FAILED(hr)) return Fail(error, "cannot hand the credentials to the filter", hr);
  }
  hr = graph->AddFilter(source.Get(), WSTR("Internet Source"));
  if (FAILED(hr)) return Fail(error, "cannot add the source filter to the graph", hr);
  return true;
}

bool FetchGraph::ConnectSink(SampleWriter* writer, std::string* error) {
  sink = new SinkFilter(writer);
  // The reference behind the raw pointer, held apart from the graph's own and given back in
  // TearDown.
  sink->BaseFilter()->AddRef();
  HRESULT hr = graph->AddFilter(sink->BaseFilter(), WSTR("Sink"));
  if (FAILED(hr)) return Fail(error, "cannot add the sink to the graph", hr);
  hr = FindOutputPin(source.Get(), &source_out);
  if (FAILED(hr)) return Fail(error, "the source filter has no output pin", hr);
  // Connects the pins without inserting other filters; the null media type leaves the format to
  // the two pins.
  hr = graph->ConnectDirect(source_out.Get(), sink->InputPin(), nullptr);
  if (FAILED(hr)) return Fail(error, "cannot connect the source to the sink", hr);
  if (FAILED(control.QueryFrom(graph.Get(), IID_IMediaControl)) ||
      FAILED(events.QueryFrom(graph.Get(), IID_IMediaEvent))) {
    *error = "the filter graph offers no media control or events";
    return false;
  }
  return true;
}

// Null checks let this run after a partial setup, and again from the destructor. Stopping comes
// first, as connected pins cannot be taken apart while streaming. Disconnect acts on one pin only,
// so both ends are named.
void FetchGraph::TearDown() {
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
