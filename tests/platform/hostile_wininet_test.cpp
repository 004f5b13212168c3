// The Linux WinINet layer against servers that keep a request waiting for its head. A
// synchronous send cannot be cut short by its caller, so the receive time-out must
// bound it however the server paces its bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/wininet.h"
#include "support/http_test_server.h"
#include "wininet_test_helpers.h"

namespace {

using namespace wininet_test;
using test_support::HttpTestServer;
using test_support::Route;

struct HeadCase {
  const char* name;
  Route route;
};

std::vector<HeadCase> HeadCases() {
  Route silent = Route::Empty();
  silent.stall_before_head = true;
  return {
      {"Silent", silent},
      {"HeadStopsHalfway", Route::Raw("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n", Route::Ending::kStall)},
      // Each byte comes well within the time-out, but the head never ends.
      {"StatusLineDrips", Route::Endless("HTTP/1.1 200 OK", "K", 50)},
      {"FieldsDrip", Route::Endless("HTTP/1.1 200 OK\r\n", "X-More: yes\r\n", 5)},
      {"InterimAnswersForever", Route::Endless("", "HTTP/1.1 100 Continue\r\n\r\n", 2)},
  };
}

class HeadTimeoutTest : public ::testing::TestWithParam<std::size_t> {
 protected:
  HttpTestServer server_;
};

TEST_P(HeadTimeoutTest, SendFailsWithATimeoutWhenTheHeadIsNotInByTheReceiveTimeout) {
  server_.Handle("/h", HeadCases()[GetParam()].route);
  OpenOptions options;
  options.receive_timeout_ms = 1000;
  Exchange exchange = OpenGet(server_.Url("/h"), options);
  ASSERT_TRUE(exchange.request);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(HttpSendRequestW(exchange.request.get(), nullptr, 0, nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_TIMEOUT);
  // A generous bound: only a wait far beyond the time-out is a fault.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  server_.Stop();
}

INSTANTIATE_TEST_SUITE_P(Servers, HeadTimeoutTest, ::testing::Range<std::size_t>(0, HeadCases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return std::string(HeadCases()[info.param].name);
                         });

}  // namespace
