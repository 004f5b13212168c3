// The receive time-out counts only time that a send, query or read spends waiting
// without a byte arriving: a slow trickle runs to its end, silence while a call waits
// fails it, and time between calls (the caller busy elsewhere) never counts.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/wininet.h"
#include "support/http_test_server.h"
#include "wininet_test_helpers.h"

namespace {

using test_support::Answer;
using test_support::HttpTestServer;
using test_support::PatternBytes;
using test_support::Route;
using namespace wininet_test;
using Clock = std::chrono::steady_clock;

// The margins of the tests below hang on this value: the 300 ms drip must stay under it, while the
// 2000 ms pause and the 3000 ms sleep must exceed it. Change them together.
constexpr DWORD kTimeoutMs = 1000;

class WininetReceiveTimeoutTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Ok()); }

  // Installs the route and opens the request without sending it, so that a test can still set
  // options on the handle or watch the send itself fail.
  Exchange Open(const std::string& path, Route route) {
    server_.Handle(path, std::move(route));
    OpenOptions options;
    options.receive_timeout_ms = kTimeoutMs;
    return OpenGet(server_.Url(path), options);
  }
  // For tests in which the send must succeed. A failed send is recorded but does not stop the
  // test, since EXPECT is used here.
  Exchange Get(const std::string& path, Route route) {
    Exchange exchange = Open(path, std::move(route));
    EXPECT_TRUE(HttpSendRequestW(exchange.request.get(), nullptr, 0, nullptr, 0)) << GetLastError();
    return exchange;
  }

  HttpTestServer server_;
};

// The total wait must exceed the time-out while no single gap does. Six bytes 300 ms apart have
// five gaps, about 1500 ms against 1000; three bytes 1500 ms apart take about 3000 ms against
// 2500.
TEST_F(WininetReceiveTimeoutTest, ATrickleRunsToItsEnd) {
  // Each gap shorter than the time-out, the body far longer; the last is slower on
  // average than a byte a second, which a limit on the average rate would cut.
  struct Case {
    const char* name;
    DWORD timeout_ms;  // receive time-out
    int interval_ms;   // between bytes
    std::size_t size;  // body bytes
    bool query_first;  // InternetQueryDataAvailable before each read
  } cases[] = {
      {"read", kTimeoutMs, 300, 6, false},
      {"query_then_read", kTimeoutMs, 300, 6, true},
      {"slower_than_a_byte_a_second", 2500, 1500, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = PatternBytes(c.size, 2);
    Exchange exchange = Open("/trickle", Answer::LengthHead(bytes.size()).Drip(bytes, c.interval_ms));
    // Replaces, on this request alone, the value Open gave. It has to come before the send; under
    // the 1000 ms from Open the 1500 ms gaps of the last case would fail.
    DWORD timeout = c.timeout_ms;
    ASSERT_TRUE(InternetSetOptionW(exchange.request.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout,
                                   sizeof(timeout)));
    ASSERT_TRUE(HttpSendRequestW(exchange.request.get(), nullptr, 0, nullptr, 0)) << GetLastError();
    std::string body;
    char buffer[64];
    for (;;) {
      DWORD available = 0;
      if (c.query_first) {
        ASSERT_TRUE(InternetQueryDataAvailable(exchange.request.get(), &available, 0, 0)) << GetLastError();
      }
      DWORD got = 0;
      // The buffer is larger than any of the bodies, so a read that tries to fill it waits through
      // several gaps in one call. Each byte that arrives must start the count afresh.
      ASSERT_TRUE(InternetReadFile(exchange.request.get(), buffer, sizeof(buffer), &got)) << GetLastError();
      if (got == 0) break;
      body.append(buffer, got);
    }
    EXPECT_EQ(body, bytes);
  }
}

// Each case puts the silence under a different call: the send when no head comes, otherwise the
// read or the query that follows the five bytes received.
TEST_F(WininetReceiveTimeoutTest, SilenceWhileACallWaitsFailsIt) {
  struct Case {
    const char* name;
    Route route;
    bool fails_the_send;   // silence before the head
    bool query_available;  // the waiting call is a query
  };
  std::vector<Case> cases = {
      {"send", Answer().Stall(), true, false},
      {"read", Answer::LengthHead(100000).Bytes("first").Stall(), false, false},
      {"query", Answer::LengthHead(100000).Bytes("first").Stall(), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exchange exchange = Open("/silent", c.route);
    HINTERNET request = exchange.request.get();
    // This start serves the case that fails in the send. The other cases start the clock again
    // just before the call that waits.
    Clock::time_point started = Clock::now();
    BOOL ok = HttpSendRequestW(request, nullptr, 0, nullptr, 0);
    // Taken at once, before a later call can replace the thread's last error.
    DWORD error = GetLastError();
    if (!c.fails_the_send) {
      ASSERT_TRUE(ok) << error;
      char buffer[64];
      DWORD got = 0;
      // Asks for exactly the five bytes of "first". A larger read would itself wait for more, and
      // the call under test would no longer be the one that meets the silence.
      ASSERT_TRUE(InternetReadFile(request, buffer, 5, &got));
      EXPECT_EQ(std::string(buffer, got), "first");
      started = Clock::now();
      DWORD available = 0;
      ok = c.query_available ? InternetQueryDataAvailable(request, &available, 0, 0)
                             : InternetReadFile(request, buffer, sizeof(buffer), &got);
      error = GetLastError();
    }
    auto waited = Clock::now() - started;
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, ERROR_INTERNET_TIMEOUT);
    // Allows 50 ms for timer granularity, so a failure after 950 ms still passes.
    EXPECT_GE(waited, std::chrono::milliseconds(kTimeoutMs - 50)) << "it gave up before the time-out";
    EXPECT_LT(waited, std::chrono::seconds(10)) << "it hung";
  }
}

TEST_F(WininetReceiveTimeoutTest, TimeBetweenCallsDoesNotCount) {
  // The server pauses 2 s after the head while nobody calls; a body held back by flow
  // control sits while the reader is busy for longer than the time-out between reads.
  const std::string bytes = PatternBytes(2 * 1024 * 1024, 3);
  // Ten bytes come with the head, so the send can finish; the rest follows only after the pause,
  // when no call is waiting.
  Exchange exchange =
      Get("/late",
          Answer::LengthHead(bytes.size()).Bytes(bytes.substr(0, 10)).Pause(2000).Bytes(bytes.substr(10)));
  HINTERNET request = exchange.request.get();
  // Outlasts both the 2000 ms pause and the 1000 ms time-out. If idle time counted, the first read
  // would fail here.
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  std::string body;
  std::vector<char> buffer(8192);
  for (int busy = 0;; ++busy) {
    DWORD got = 0;
    ASSERT_TRUE(InternetReadFile(request, buffer.data(), static_cast<DWORD>(buffer.size()), &got))
        << "read " << busy << " failed with " << GetLastError();
    if (got == 0) break;
    body.append(buffer.data(), got);
    // Pauses 1300 ms after the second and the third read. By then at most 24576 of the 2097152
    // bytes have been taken, so the query after the pause must find data.
    if (busy == 1 || busy == 2) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kTimeoutMs + 300));
      DWORD available = 0;
      ASSERT_TRUE(InternetQueryDataAvailable(request, &available, 0, 0)) << GetLastError();
      EXPECT_GT(available, 0u);
    }
  }
  // Compared as a bool so that a mismatch does not print two megabytes.
  EXPECT_TRUE(body == bytes);
}

TEST_F(WininetReceiveTimeoutTest, OptionsSayWhatIsInForce) {
  Handle session(InternetOpenW(kAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  // Reads one DWORD option and checks that the length reported is that of a DWORD.
  auto query = [](HINTERNET handle, DWORD option) {
    DWORD value = 0;
    DWORD length = sizeof(value);
    EXPECT_TRUE(InternetQueryOptionW(handle, option, &value, &length)) << GetLastError();
    EXPECT_EQ(length, sizeof(DWORD));
    return value;
  };
  // Nothing has been set on this session yet, so these are the defaults: 30 seconds to receive and
  // 60 to connect.
  EXPECT_EQ(query(session.get(), INTERNET_OPTION_RECEIVE_TIMEOUT), 30000u);
  EXPECT_EQ(query(session.get(), INTERNET_OPTION_CONNECT_TIMEOUT), 60000u);
  DWORD five = 5000;
  // Set before the connection and request are opened, because the check below is that handles
  // opened afterwards take the session's value.
  ASSERT_TRUE(InternetSetOptionW(session.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, &five, sizeof(five)));
  Handle connection(InternetConnectW(session.get(), u"127.0.0.1", server_.Port(), nullptr, nullptr,
                                     INTERNET_SERVICE_HTTP, 0, 0));
  Handle request(HttpOpenRequestW(connection.get(), u"GET", u"/", nullptr, nullptr, nullptr, 0, 0));
  EXPECT_EQ(query(request.get(), INTERNET_OPTION_RECEIVE_TIMEOUT), 5000u);  // handed down
  // A DWORD needs four bytes.
  DWORD value = 0;
  // The length goes in as the bytes offered and comes back as the bytes needed, here 2 and then 4.
  DWORD length = 2;
  EXPECT_FALSE(InternetQueryOptionW(request.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, &value, &length));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(length, sizeof(DWORD));
  // Full room again, so that the unknown option is the only thing left to refuse.
  length = sizeof(value);
  EXPECT_FALSE(InternetQueryOptionW(request.get(), 0xFFFF, &value, &length));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INVALID_OPTION);
  EXPECT_FALSE(InternetQueryOptionW(request.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, &value, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // A value that no open call returned must be refused with an error, not followed as a pointer.
  EXPECT_FALSE(InternetQueryOptionW(reinterpret_cast<HINTERNET>(0x1234), INTERNET_OPTION_RECEIVE_TIMEOUT,
                                    &value, &length));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
