// Time to the first byte through the platform's WinINet alone in a running process: N
// fetches of a small URL, each with a new session, connection and request (as a new
// filter makes them), synchronous, with the filter's user agent and flags. Prints the
// medians from InternetOpenW to the first body byte, and of its parts: opening the
// three handles, and the send (which waits for the head), in microseconds. The
// difference to libcurl alone is the platform's share of the filter's first byte.
//   wininet_first_byte URL [N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "median.h"
#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD kFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_PRAGMA_NOCACHE |
                         INTERNET_FLAG_NO_CACHE_WRITE;

struct Fetch {
  double handles_us = 0;  // InternetOpenW to the request handle
  double send_us = 0;     // HttpSendRequestW
  double first_us = 0;    // InternetOpenW to the first body byte read
};

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

bool FetchOnce(const WCHAR* url, Fetch* fetch) {
  WCHAR host[256];
  WCHAR path[2048];
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof(parts);
  parts.lpszHostName = host;
  parts.dwHostNameLength = sizeof(host) / sizeof(host[0]);
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = sizeof(path) / sizeof(path[0]);
  if (!InternetCrackUrlW(url, 0, 0, &parts)) return false;
  const Clock::time_point start = Clock::now();
  HINTERNET session = InternetOpenW(WSTR("Halvoran Internet Source Filter/1.0"), INTERNET_OPEN_TYPE_PRECONFIG,
                                    nullptr, nullptr, 0);
  HINTERNET connection = session == nullptr ? nullptr
                                            : InternetConnectW(session, host, parts.nPort, nullptr, nullptr,
                                                               INTERNET_SERVICE_HTTP, kFlags, 0);
  HINTERNET request = connection == nullptr ? nullptr
                                            : HttpOpenRequestW(connection, WSTR("GET"), path, nullptr,
                                                               WSTR(""), nullptr, kFlags, 0);
  const Clock::time_point opened = Clock::now();
  bool ok = request != nullptr && HttpSendRequestW(request, nullptr, 0, nullptr, 0);
  const Clock::time_point sent = Clock::now();
  char byte = 0;
  DWORD read = 0;
  ok = ok && InternetReadFile(request, &byte, 1, &read) && read == 1;
  const Clock::time_point first = Clock::now();
  if (request != nullptr) InternetCloseHandle(request);
  if (connection != nullptr) InternetCloseHandle(connection);
  if (session != nullptr) InternetCloseHandle(session);
  fetch->handles_us = Micros(opened - start);
  fetch->send_us = Micros(sent - opened);
  fetch->first_us = Micros(first - start);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s URL [N]\n", argv[0]);
    return 1;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
  const std::string narrow = argv[1];
  const std::u16string url(narrow.begin(), narrow.end());
  Fetch fetch;
  FetchOnce(url.c_str(), &fetch);  // one-time set-up out of the figures
  std::vector<double> handles;
  std::vector<double> sends;
  std::vector<double> firsts;
  for (int i = 0; i < rounds; ++i) {
    if (!FetchOnce(url.c_str(), &fetch)) {
      std::fprintf(stderr, "wininet_first_byte: fetch failed\n");
      return 2;
    }
    handles.push_back(fetch.handles_us);
    sends.push_back(fetch.send_us);
    firsts.push_back(fetch.first_us);
  }
  std::printf("fetches %d start_to_first_us %.1f handles_us %.1f send_us %.1f\n", rounds, Median(firsts),
              Median(handles), Median(sends));
  return 0;
}
