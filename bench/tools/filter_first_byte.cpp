// Time to the first byte through the internet source filter in a running process: N
// fetches of a small URL, each with a new filter into a DiscardPin. Prints the medians
// of Load -> first sample delivered (the whole road: request, head, connection, worker)
// and of Run -> first sample, then of the steps (Load, Connect, the Run call itself),
// in microseconds.
//   filter_first_byte URL [N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "filter_session.h"
#include "median.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s URL [N]\n", argv[0]);
    return 1;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
  using Clock = std::chrono::steady_clock;
  auto micros = [](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); };
  {  // libraries and their one-time set-up out of the figures
    FilterSession warm;
    if (warm.Load(argv[1]) && warm.ConnectAndRun()) warm.sink().WaitForEnd(10000);
  }
  std::vector<double> from_load;
  std::vector<double> from_run;
  std::vector<double> loads;
  std::vector<double> connects;
  std::vector<double> runs;
  for (int i = 0; i < rounds; ++i) {
    FilterSession session;
    const Clock::time_point load = Clock::now();
    if (!session.Load(argv[1])) {
      std::fprintf(stderr, "filter_first_byte: Load failed\n");
      return 2;
    }
    const Clock::time_point connect = Clock::now();
    if (!session.Connect()) {
      std::fprintf(stderr, "filter_first_byte: Connect failed\n");
      return 2;
    }
    const Clock::time_point run = Clock::now();
    const bool running = session.Run();
    const Clock::time_point ran = Clock::now();
    if (!running || !session.sink().WaitForEnd(10000) || session.sink().Samples() == 0) {
      std::fprintf(stderr, "filter_first_byte: no sample\n");
      return 2;
    }
    from_load.push_back(micros(session.sink().FirstSample() - load));
    from_run.push_back(micros(session.sink().FirstSample() - run));
    loads.push_back(micros(connect - load));
    connects.push_back(micros(run - connect));
    runs.push_back(micros(ran - run));
  }
  std::printf(
      "fetches %d load_to_first_us %.1f run_to_first_us %.1f load_us %.1f connect_us %.1f run_call_us %.1f\n",
      rounds, Median(from_load), Median(from_run), Median(loads), Median(connects), Median(runs));
  return 0;
}
