// Measures how long IMediaFilter::Stop takes on a running internet source filter:
// Load, connect, run, let it stream (or stall) for a moment, then time Stop. Repeats
// N times and prints the median and the worst case in milliseconds.
//   stop_latency URL [N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "discard_pin.h"
#include "source/internet_source_filter.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s URL [N]\n", argv[0]);
    return 1;
  }
  std::string narrow = argv[1];
  std::u16string url(narrow.begin(), narrow.end());
  int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;

  std::vector<double> stops;
  for (int i = 0; i < rounds; ++i) {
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
    if (FAILED(source->Load(url.c_str(), nullptr)) || FAILED(output->Connect(&sink, nullptr)) ||
        FAILED(filter->Run(0))) {
      std::fprintf(stderr, "stop_latency: could not load, connect and run\n");
      return 2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    auto start = std::chrono::steady_clock::now();
    filter->Stop();
    stops.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    output->Release();
    source->Release();
    filter->Release();
  }
  std::sort(stops.begin(), stops.end());
  std::printf("stops %zu median_ms %.3f worst_ms %.3f\n", stops.size(), stops[stops.size() / 2],
              stops.back());
  return 0;
}
