// file_writer_positions FILE: finds out whether the media runtime's File Writer puts a
// MEDIATYPE_Stream sample at the byte position in its time stamps or simply appends.
// A source of our own, built on the framework, delivers three 4096-byte blocks of a
// known pattern out of order (the second, the first, the third), each stamped with its
// true position; the program then reads FILE back and prints one line:
//   "layout positions"  the blocks landed at their time stamps (the pattern in order)
//   "layout arrival"    the blocks were appended in the order they arrived
//   "layout other <n>"  neither; n is the file's size
// Exit 0 when the graph completed and the file could be read, else 1.
#include <cstdio>
#include <string>
#include <vector>

#include "framework/media_type.h"
#include "framework/source_filter_base.h"
#include "framework/stream_pin_base.h"
#include "probe_util.h"

namespace {

using probe::Ref;

constexpr LONG kBlock = 4096;
constexpr int kDeliveryOrder[] = {1, 0, 2};
constexpr int kBlocks = 3;

// {6E1D2C44-31F5-4B8A-9C07-5D2F8A13B6E9}: the class of the scrambling source (not registered).
constexpr CLSID CLSID_ScrambledSource = {
    0x6E1D2C44, 0x31F5, 0x4B8A, {0x9C, 0x07, 0x5D, 0x2F, 0x8A, 0x13, 0xB6, 0xE9}};

BYTE PatternAt(LONGLONG position) { return static_cast<BYTE>((position * 131 + position / 251) & 0xFF); }

class ScrambledPin : public StreamPinBase {
 public:
  ScrambledPin(HRESULT* result, SourceFilterBase* filter) : StreamPinBase(result, filter, L"Output") {}

  HRESULT GetOfferedType(MediaType* type) override {
    type->SetMajorType(MEDIATYPE_Stream);
    type->SetMinorType(GUID_NULL);
    return S_OK;
  }
  HRESULT ChooseBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    request->cBuffers = 2;
    request->cbBuffer = kBlock;
    request->cbAlign = 1;
    request->cbPrefix = 0;
    ALLOCATOR_PROPERTIES granted{};
    HRESULT hr = allocator->SetProperties(request, &granted);
    if (FAILED(hr)) return hr;
    return granted.cbBuffer < kBlock ? E_FAIL : S_OK;
  }
  HRESULT OnStreamingStart() override {
    next_ = 0;
    return S_OK;
  }
  // Runs on the worker only.
  FillResult FillSample(IMediaSample* sample) override {
    if (next_ == kBlocks) return FillResult::End();
    const LONGLONG first = static_cast<LONGLONG>(kDeliveryOrder[next_++]) * kBlock;
    BYTE* data = nullptr;
    HRESULT hr = sample->GetPointer(&data);
    if (FAILED(hr)) return FillResult::Failed(hr);
    for (LONG i = 0; i < kBlock; ++i) data[i] = PatternAt(first + i);
    sample->SetActualDataLength(kBlock);
    REFERENCE_TIME start = first, end = first + kBlock;
    hr = sample->SetTime(&start, &end);
    return FAILED(hr) ? FillResult::Failed(hr) : FillResult::Sample();
  }

 private:
  int next_ = 0;  // index into kDeliveryOrder of the next block
};

class ScrambledSource : public SourceFilterBase {
 public:
  ScrambledSource() : SourceFilterBase(nullptr, CLSID_ScrambledSource) {}
};

std::string Layout(const std::vector<BYTE>& file) {
  if (file.size() != static_cast<size_t>(kBlocks) * kBlock) return "other " + std::to_string(file.size());
  bool positions = true, arrival = true;
  for (int slot = 0; slot < kBlocks; ++slot) {
    for (LONG i = 0; i < kBlock; ++i) {
      const BYTE got = file[static_cast<size_t>(slot) * kBlock + i];
      positions = positions && got == PatternAt(static_cast<LONGLONG>(slot) * kBlock + i);
      arrival = arrival && got == PatternAt(static_cast<LONGLONG>(kDeliveryOrder[slot]) * kBlock + i);
    }
  }
  if (positions) return "positions";
  if (arrival) return "arrival";
  return "other " + std::to_string(file.size());
}

int Fail(const char* what, HRESULT hr) {
  std::fprintf(stderr, "file_writer_positions: %s (0x%08lx)\n", what, static_cast<unsigned long>(hr));
  return 1;
}

int Run(const char* path) {
  Ref<IGraphBuilder> graph;
  HRESULT hr =
      CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph.OutVoid());
  if (FAILED(hr)) return Fail("no filter graph", hr);
  Ref<IBaseFilter> writer;
  hr = CoCreateInstance(probe::CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                        writer.OutVoid());
  if (FAILED(hr)) return Fail("no File Writer", hr);

  auto* filter = new ScrambledSource;
  filter->InnerAddRef();
  HRESULT pin_result = E_FAIL;
  new ScrambledPin(&pin_result, filter);  // the filter owns its pin
  Ref<IBaseFilter> source;
  hr = filter->InnerQueryInterface(IID_IBaseFilter, source.OutVoid());
  filter->InnerRelease();
  if (FAILED(hr) || FAILED(pin_result)) return Fail("no scrambling source", FAILED(hr) ? hr : pin_result);

  Ref<IFileSinkFilter> sink;
  if (FAILED(hr = sink.QueryFrom(writer.Get(), IID_IFileSinkFilter))) return Fail("no IFileSinkFilter", hr);
  std::wstring file = probe::Widen(path);
  if (FAILED(hr = sink->SetFileName(file.c_str(), nullptr))) return Fail("SetFileName", hr);
  if (FAILED(hr = graph->AddFilter(source.Get(), L"Scrambled"))) return Fail("AddFilter source", hr);
  if (FAILED(hr = graph->AddFilter(writer.Get(), L"File Writer"))) return Fail("AddFilter writer", hr);
  Ref<IPin> out, in;
  if (FAILED(hr = probe::FindPin(source.Get(), PINDIR_OUTPUT, out.Out()))) return Fail("no output pin", hr);
  if (FAILED(hr = probe::FindPin(writer.Get(), PINDIR_INPUT, in.Out()))) return Fail("no input pin", hr);
  if (FAILED(hr = graph->ConnectDirect(out.Get(), in.Get(), nullptr))) return Fail("ConnectDirect", hr);

  Ref<IMediaControl> control;
  Ref<IMediaEvent> events;
  if (FAILED(hr = control.QueryFrom(graph.Get(), IID_IMediaControl))) return Fail("no IMediaControl", hr);
  if (FAILED(hr = events.QueryFrom(graph.Get(), IID_IMediaEvent))) return Fail("no IMediaEvent", hr);
  if (FAILED(hr = control->Run())) return Fail("Run", hr);
  LONG code = 0;
  hr = events->WaitForCompletion(20000, &code);
  control->Stop();  // the writer closes its file
  graph->RemoveFilter(source.Get());
  graph->RemoveFilter(writer.Get());
  if (FAILED(hr) || code != EC_COMPLETE) return Fail("no completion", FAILED(hr) ? hr : code);

  std::FILE* in_file = std::fopen(path, "rb");
  if (in_file == nullptr) return Fail("cannot read the written file", E_FAIL);
  std::vector<BYTE> bytes;
  BYTE buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, in_file)) > 0)
    bytes.insert(bytes.end(), buffer, buffer + got);
  std::fclose(in_file);
  std::printf("layout %s\n", Layout(bytes).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: file_writer_positions FILE\n");
    return 1;
  }
  std::setvbuf(stdout, nullptr, _IONBF, 0);  // a program that hangs still shows how far it got
  if (FAILED(CoInitialize(nullptr))) return 1;
  int code = Run(argv[1]);
  CoUninitialize();
  std::fflush(stdout);
  return code;
}
