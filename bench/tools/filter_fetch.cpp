// Drives the internet source filter in-process: Load, connect to a discarding pin, run
// to end of stream, stop. Prints one line: bytes, wall seconds, CPU seconds, whether the
// positions tiled the stream.
//   filter_fetch URL
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "discard_pin.h"
#include "source/internet_source_filter.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s URL\n", argv[0]);
    return 1;
  }
  std::string narrow = argv[1];
  std::u16string url(narrow.begin(), narrow.end());

  auto start = std::chrono::steady_clock::now();
  double cpu_start = CpuSeconds();
  HRESULT hr = S_OK;
  ComObject* object = InternetSourceFilter::Create(nullptr, &hr);
  IBaseFilter* filter = nullptr;
  object->InnerAddRef();
  object->InnerQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter));
  object->InnerRelease();
  IFileSourceFilter* source = nullptr;
  filter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&source));
  DiscardPin sink;
  IPin* output = nullptr;
  filter->FindPin(WSTR("1"), &output);
  int status = 0;
  if (FAILED(source->Load(url.c_str(), nullptr))) {
    std::fprintf(stderr, "filter_fetch: Load failed\n");
    status = 2;
  } else if (FAILED(output->Connect(&sink, nullptr)) || FAILED(filter->Run(0))) {
    std::fprintf(stderr, "filter_fetch: could not connect and run\n");
    status = 4;
  } else {
    sink.WaitForEnd(600000);
    filter->Stop();
  }
  output->Release();
  source->Release();
  filter->Release();
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("bytes %llu wall %.6f cpu %.6f tiled %s\n", sink.Bytes(), wall, CpuSeconds() - cpu_start,
              sink.Tiled() ? "yes" : "no");
  return status != 0 ? status : (sink.Tiled() ? 0 : 4);
}
