// N internet source filters in one process, each streaming its own fetch of one file
// at the same time into a hashing DiscardPin. Prints one line: streams, bytes, wall and
// CPU seconds from the first Load to the last end of stream, how many streams arrived
// byte-exact (length, tiling and hash against the file), and the peak resident memory
// per filter beyond the process's before the filters were made.
//   scale_fetch URL FILE N [WARM_URL]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "filter_session.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long long ResidentBytes() {
  long long pages_total = 0;
  long long pages_resident = 0;
  std::ifstream statm("/proc/self/statm");
  statm >> pages_total >> pages_resident;
  return pages_resident * sysconf(_SC_PAGESIZE);
}

bool HashFile(const char* path, std::uint64_t* hash, unsigned long long* size) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  StreamHash h;
  std::vector<char> buffer(1 << 20);
  *size = 0;
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    std::streamsize got = in.gcount();
    h.Add(buffer.data(), static_cast<std::size_t>(got));
    *size += static_cast<unsigned long long>(got);
  }
  *hash = h.Value();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s URL FILE N [WARM_URL]\n", argv[0]);
    return 1;
  }
  const std::string url = argv[1];
  const int streams = std::atoi(argv[3]);
  std::uint64_t expected_hash = 0;
  unsigned long long expected_size = 0;
  if (streams <= 0 || !HashFile(argv[2], &expected_hash, &expected_size)) {
    std::fprintf(stderr, "scale_fetch: bad stream count or unreadable file\n");
    return 1;
  }
  if (argc > 4) {  // libraries and their one-time set-up out of the per-filter figure
    FilterSession warm;
    if (warm.Load(argv[4]) && warm.ConnectAndRun()) warm.sink().WaitForEnd(10000);
  }
  const long long resident_before = ResidentBytes();

  const auto start = std::chrono::steady_clock::now();
  const double cpu_start = CpuSeconds();
  std::vector<std::unique_ptr<FilterSession>> sessions;
  int failed_to_start = 0;
  for (int i = 0; i < streams; ++i) {
    sessions.push_back(std::make_unique<FilterSession>());
    FilterSession& s = *sessions.back();
    s.sink().EnableHash();
    std::string own = url + (url.find('?') == std::string::npos ? "?" : "&") + "stream=" + std::to_string(i);
    if (!s.Load(own) || !s.ConnectAndRun()) ++failed_to_start;
  }
  long long resident_peak = ResidentBytes();
  for (auto& s : sessions) {
    while (!s->sink().WaitForEnd(5)) resident_peak = std::max(resident_peak, ResidentBytes());
  }
  resident_peak = std::max(resident_peak, ResidentBytes());
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = CpuSeconds() - cpu_start;

  int exact = 0;
  unsigned long long bytes = 0;
  for (auto& s : sessions) {
    DiscardPin& sink = s->sink();
    bytes += sink.Bytes();
    if (sink.Bytes() == expected_size && sink.Tiled() && sink.Hash() == expected_hash) ++exact;
  }
  sessions.clear();
  const double per_filter_kib = static_cast<double>(resident_peak - resident_before) / streams / 1024.0;
  std::printf(
      "streams %d bytes %llu wall %.6f cpu %.6f exact %d failed_to_start %d rss_per_filter_kib %.1f\n",
      streams, bytes, wall, cpu, exact, failed_to_start, per_filter_kib);
  return exact == streams ? 0 : 4;
}
