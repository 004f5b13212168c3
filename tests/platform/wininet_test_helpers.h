// Small helpers for the HTTP client tests: owned handles, opening a GET the way the
// internet source does (its flags and user agent, taken from the source), reading a
// whole body, and wide/narrow text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/wininet.h"
#include "source/http_response.h"
#include "source/internet_source_ids.h"
#include "support/wide_text.h"

namespace wininet_test {

// What the filter sends: its connection and request flags, and its user agent.
constexpr DWORD kSourceFlags = HttpResponse::kRequestFlags;
inline const WCHAR* const kAgent = kInternetSourceUserAgent;
// A plain GET (reload, keep the connection, Pragma: no-cache) without the filter's
// INTERNET_FLAG_NO_AUTO_REDIRECT and INTERNET_FLAG_NO_CACHE_WRITE: the platform follows
// redirects itself, unless a test adds INTERNET_FLAG_NO_AUTO_REDIRECT.
constexpr DWORD kPlainGetFlags =
    INTERNET_FLAG_RELOAD | INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_PRAGMA_NOCACHE;

using test_support::Narrow;
using test_support::Wide;

// What InternetCrackUrlW is asked for most: the host and the path, copied into the
// caller's buffers of the given sizes in characters.
inline URL_COMPONENTSW HostAndPathParts(WCHAR* host, DWORD host_chars, WCHAR* path, DWORD path_chars) {
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof(parts);
  parts.lpszHostName = host;
  parts.dwHostNameLength = host_chars;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = path_chars;
  return parts;
}

// Closes the handle when it goes out of scope.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HINTERNET handle) : handle_(handle) {}
  ~Handle() { Reset(); }
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    Reset();
    handle_ = std::exchange(other.handle_, nullptr);
    return *this;
  }
  HINTERNET get() const { return handle_; }
  HINTERNET release() { return std::exchange(handle_, nullptr); }
  explicit operator bool() const { return handle_ != nullptr; }
  void Reset() {
    if (handle_ != nullptr) InternetCloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HINTERNET handle_ = nullptr;  // the handle owned, or null
};

// A session, connection and request for one URL.
struct Exchange {
  Handle session;     // from InternetOpenW
  Handle connection;  // from InternetConnectW
  Handle request;     // from HttpOpenRequestW
};

struct OpenOptions {
  DWORD flags = kSourceFlags;                   // connection and request flags
  std::u16string user;                          // server user name, empty for none
  std::u16string password;                      // server password
  std::u16string proxy_user;                    // proxy user name, empty for none
  std::u16string proxy_password;                // proxy password
  DWORD receive_timeout_ms = 0;                 // 0: the default
  DWORD open_flags = 0;                         // InternetOpenW flags (INTERNET_FLAG_ASYNC)
  INTERNET_STATUS_CALLBACK callback = nullptr;  // set on the session before anything is opened
  DWORD_PTR request_context = 0;                // the request's context value
};

// Opens session, connection and request for a URL as the internet source does; the
// request is not sent. Failures are reported through gtest and leave handles null.
inline Exchange OpenGet(const std::string& url, const OpenOptions& options = OpenOptions()) {
  Exchange exchange;
  exchange.session =
      Handle(InternetOpenW(kAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, options.open_flags));
  EXPECT_TRUE(exchange.session) << GetLastError();
  if (!exchange.session) return exchange;
  if (options.callback != nullptr) {
    EXPECT_EQ(InternetSetStatusCallbackW(exchange.session.get(), options.callback), nullptr);
  }
  auto set_text = [&](DWORD option, const std::u16string& text) {
    if (text.empty()) return;
    std::u16string copy = text;
    EXPECT_TRUE(InternetSetOptionW(exchange.session.get(), option, copy.data(),
                                   static_cast<DWORD>((copy.size() + 1) * sizeof(WCHAR))));
  };
  set_text(INTERNET_OPTION_PROXY_USERNAME, options.proxy_user);
  set_text(INTERNET_OPTION_PROXY_PASSWORD, options.proxy_password);
  if (options.receive_timeout_ms != 0) {
    DWORD timeout = options.receive_timeout_ms;
    EXPECT_TRUE(InternetSetOptionW(exchange.session.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout,
                                   sizeof(timeout)));
  }
  std::u16string wide_url = Wide(url);
  WCHAR host[1024];
  WCHAR path[1024];
  URL_COMPONENTSW parts = HostAndPathParts(host, 1024, path, 1024);
  EXPECT_TRUE(InternetCrackUrlW(wide_url.c_str(), static_cast<DWORD>(wide_url.size() + 1), 0, &parts))
      << GetLastError();
  exchange.connection = Handle(InternetConnectW(
      exchange.session.get(), host, parts.nPort, options.user.empty() ? nullptr : options.user.c_str(),
      options.user.empty() ? nullptr : options.password.c_str(), INTERNET_SERVICE_HTTP, options.flags, 0));
  EXPECT_TRUE(exchange.connection) << GetLastError();
  if (!exchange.connection) return exchange;
  exchange.request = Handle(HttpOpenRequestW(exchange.connection.get(), u"GET", path, nullptr, u"", nullptr,
                                             options.flags, options.request_context));
  EXPECT_TRUE(exchange.request) << GetLastError();
  return exchange;
}

// Reads until the end with buffers of the given size; records each read's size.
inline bool ReadAll(HINTERNET request, std::size_t buffer_size, std::string* body,
                    std::vector<DWORD>* sizes = nullptr, DWORD* error = nullptr) {
  std::vector<char> buffer(buffer_size);
  for (;;) {
    DWORD got = 0;
    if (!InternetReadFile(request, buffer.data(), static_cast<DWORD>(buffer.size()), &got)) {
      if (error != nullptr) *error = GetLastError();
      return false;
    }
    if (sizes != nullptr) sizes->push_back(got);
    if (got == 0) return true;
    body->append(buffer.data(), got);
  }
}

inline DWORD StatusCode(HINTERNET request) {
  DWORD status = 0;
  DWORD length = sizeof(status);
  if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &length, nullptr)) {
    return 0;
  }
  return status;
}

inline std::string QueryText(HINTERNET request, DWORD level) {
  WCHAR text[256];
  DWORD length = sizeof(text);
  if (!HttpQueryInfoW(request, level, text, &length, nullptr))
    return "<error " + std::to_string(GetLastError()) + ">";
  return Narrow(std::u16string(text, length / sizeof(WCHAR)));
}

}  // namespace wininet_test
