// How a body's end reaches a synchronous reader: a normal end is a read of 0 bytes, and a
// transfer that breaks off is a failed read (or query) with WinINet's code, after every
// byte that came before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/wininet.h"
#include "support/http_test_server.h"
#include "wininet_fault_cases.h"
#include "wininet_test_helpers.h"

namespace {

using test_support::HttpTestServer;
using namespace wininet_test;

class WininetBodyEndTest : public ::testing::TestWithParam<BodyEnding> {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Ok()); }

  Exchange Send() {
    server_.Handle("/body", GetParam().route);
    OpenOptions options;
    options.receive_timeout_ms = GetParam().receive_timeout_ms;
    Exchange exchange = OpenGet(server_.Url("/body"), options);
    EXPECT_TRUE(HttpSendRequestW(exchange.request.get(), nullptr, 0, nullptr, 0)) << GetLastError();
    return exchange;
  }

  // What a reader must have seen, given what it got and how its last call ended.
  void Check(const std::string& body, bool ok, DWORD error) { ExpectEnding(GetParam(), body, ok, error); }

  HttpTestServer server_;
};

TEST_P(WininetBodyEndTest, ReadsGetTheBytesThenTheEnd) {
  // Small reads, and one far larger than the body: a read that has bytes returns them,
  // and the failure comes with the read after.
  for (std::size_t buffer_size : {8192u, 1u << 20}) {
    SCOPED_TRACE(buffer_size);
    Exchange exchange = Send();
    std::string body;
    DWORD error = 0;
    bool ok = ReadAll(exchange.request.get(), buffer_size, &body, nullptr, &error);
    Check(body, ok, error);
    if (!ok) {
      // It stays failed.
      char more[16];
      DWORD got = 7;
      EXPECT_FALSE(InternetReadFile(exchange.request.get(), more, sizeof(more), &got));
      EXPECT_EQ(GetLastError(), GetParam().error);
      EXPECT_EQ(got, 0u);
    }
  }
}

TEST_P(WininetBodyEndTest, QueriesSeeTheEndAsWell) {
  Exchange exchange = Send();
  HINTERNET request = exchange.request.get();
  std::string body;
  std::vector<char> buffer(8192);
  bool ok = true;
  DWORD error = 0;
  for (;;) {
    DWORD available = 0;
    if (!InternetQueryDataAvailable(request, &available, 0, 0)) {
      ok = false;
      error = GetLastError();
      break;
    }
    if (available == 0) break;
    DWORD got = 0;
    if (!InternetReadFile(request, buffer.data(), std::min<DWORD>(available, 8192), &got)) {
      ok = false;
      error = GetLastError();
      break;
    }
    // A count taken from the socket includes framing: a read of it may find only the
    // end, which is then a normal one (checked below).
    if (got == 0) break;
    body.append(buffer.data(), got);
  }
  Check(body, ok, error);
}

INSTANTIATE_TEST_SUITE_P(Endings, WininetBodyEndTest, ::testing::ValuesIn(BodyEndings()),
                         [](const ::testing::TestParamInfo<BodyEnding>& info) { return info.param.name; });

}  // namespace
