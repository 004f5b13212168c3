// The plain WinINet reader the host is measured against under Wine: one GET with the
// system's WinINet, read in 8192-byte buffers until the end. Prints the body's length.
// With --query it asks InternetQueryDataAvailable before each read, as the filter does.
//   wininet_reader URL [--query]
#include <windows.h>
#include <wininet.h>

#include <cstdio>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
  const bool query = argc == 3 && std::wcscmp(argv[2], L"--query") == 0;
  if (argc != 2 && !query) {
    std::fwprintf(stderr, L"usage: wininet_reader URL [--query]\n");
    return 1;
  }
  wchar_t host[256];
  wchar_t path[2048];
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof(parts);
  parts.lpszHostName = host;
  parts.dwHostNameLength = 256;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = 2048;
  if (!InternetCrackUrlW(argv[1], 0, 0, &parts)) {
    std::fwprintf(stderr, L"wininet_reader: bad URL\n");
    return 1;
  }
  const DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE;
  HINTERNET session = InternetOpenW(L"wininet_reader", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  HINTERNET connection = session == nullptr ? nullptr
                                            : InternetConnectW(session, host, parts.nPort, nullptr, nullptr,
                                                               INTERNET_SERVICE_HTTP, 0, 0);
  HINTERNET request = connection == nullptr
                          ? nullptr
                          : HttpOpenRequestW(connection, L"GET", path, nullptr, nullptr, nullptr, flags, 0);
  if (request == nullptr || !HttpSendRequestW(request, nullptr, 0, nullptr, 0)) {
    std::fwprintf(stderr, L"wininet_reader: request failed (%lu)\n", GetLastError());
    return 2;
  }
  static char buffer[8192];
  unsigned long long total = 0;
  for (;;) {
    DWORD got = 0;
    DWORD available = 0;
    if (query) InternetQueryDataAvailable(request, &available, 0, 0);
    if (!InternetReadFile(request, buffer, sizeof(buffer), &got)) {
      std::fwprintf(stderr, L"wininet_reader: read failed (%lu)\n", GetLastError());
      return 2;
    }
    if (got == 0) break;
    total += got;
  }
  InternetCloseHandle(request);
  InternetCloseHandle(connection);
  InternetCloseHandle(session);
  std::printf("bytes %llu\n", total);
  return 0;
}
