// Drives the internet source filter in-process: Load, connect to a discarding pin, run
// to end of stream, stop. Prints one line: bytes, wall seconds, CPU seconds, whether the
// positions tiled the stream.
//   filter_fetch URL
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "filter_session.h"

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

  auto start = std::chrono::steady_clock::now();
  double cpu_start = CpuSeconds();
  int status = 0;
  unsigned long long bytes = 0;
  bool tiled = false;
  {  // the filter's whole lifetime, its release included, is timed
    FilterSession session;
    if (!session.Load(argv[1])) {
      std::fprintf(stderr, "filter_fetch: Load failed\n");
      status = 2;
    } else if (!session.ConnectAndRun()) {
      std::fprintf(stderr, "filter_fetch: could not connect and run\n");
      status = 4;
    } else {
      session.sink().WaitForEnd(600000);
      session.Stop();
    }
    bytes = session.sink().Bytes();
    tiled = session.sink().Tiled();
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("bytes %llu wall %.6f cpu %.6f tiled %s\n", bytes, wall, CpuSeconds() - cpu_start,
              tiled ? "yes" : "no");
  return status != 0 ? status : (tiled ? 0 : 4);
}
