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

#include "filter_session.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s URL [N]\n", argv[0]);
    return 1;
  }
  int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;

  std::vector<double> stops;
  for (int i = 0; i < rounds; ++i) {
    FilterSession session;
    if (!session.Load(argv[1]) || !session.ConnectAndRun()) {
      std::fprintf(stderr, "stop_latency: could not load, connect and run\n");
      return 2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    auto start = std::chrono::steady_clock::now();
    session.Stop();
    stops.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(stops.begin(), stops.end());
  std::printf("stops %zu median_ms %.3f worst_ms %.3f\n", stops.size(), stops[stops.size() / 2],
              stops.back());
  return 0;
}
