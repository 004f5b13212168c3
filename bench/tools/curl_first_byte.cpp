// Time to the first byte with libcurl alone in a running process: N fetches of a small
// URL, each with a new easy handle (so a new connection, as a new filter makes). Prints
// the median from the start of curl_easy_perform to the first body byte, in
// microseconds.
//   curl_first_byte URL [N]
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Fetch {
  bool seen = false;          // a body byte arrived
  Clock::time_point first{};  // when
};

size_t OnBody(char*, size_t size, size_t count, void* user) {
  auto* fetch = static_cast<Fetch*>(user);
  if (!fetch->seen && size * count > 0) {
    fetch->seen = true;
    fetch->first = Clock::now();
  }
  return size * count;
}

bool FetchOnce(const char* url, double* micros) {
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return false;
  Fetch fetch;
  curl_easy_setopt(easy, CURLOPT_URL, url);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &fetch);
  const Clock::time_point start = Clock::now();
  CURLcode code = curl_easy_perform(easy);
  curl_easy_cleanup(easy);
  *micros = std::chrono::duration<double, std::micro>(fetch.first - start).count();
  return code == CURLE_OK && fetch.seen;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s URL [N]\n", argv[0]);
    return 1;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  double ignored = 0;
  FetchOnce(argv[1], &ignored);  // one-time set-up out of the figures
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    double micros = 0;
    if (!FetchOnce(argv[1], &micros)) {
      std::fprintf(stderr, "curl_first_byte: fetch failed\n");
      return 2;
    }
    times.push_back(micros);
  }
  std::sort(times.begin(), times.end());
  std::printf("fetches %d start_to_first_us %.1f\n", rounds, times[times.size() / 2]);
  curl_global_cleanup();
  return 0;
}
