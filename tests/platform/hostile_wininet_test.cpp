// The Linux WinINet layer against servers that keep a request waiting for its head. A
// synchronous send cannot be cut short by its caller, so the receive time-out must
// bound it however the server paces its bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "platform/wininet.h"
#include "support/http_test_server.h"
#include "wininet_test_helpers.h"

namespace {

using namespace wininet_test;
using test_support::Answer;
using test_support::HttpTestServer;
using test_support::Route;

struct HeadCase {
  const char* name;
  Route route;
};

// The case's name, in test names and failure messages.
void PrintTo(const HeadCase& c, std::ostream* os) { *os << c.name; }

std::vector<HeadCase> HeadCases() {
  return {
      {"Silent", Answer().Stall()},
      {"HeadStopsHalfway", Answer().Bytes("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n").Stall()},
      // Each byte comes well within the time-out, but the head never ends.
      {"StatusLineDrips", Answer().Drip("HTTP/1.1 200 OK", 50).Repeat("K", 50)},
      {"FieldsDrip", Answer().Drip("HTTP/1.1 200 OK\r\n", 5).Repeat("X-More: yes\r\n", 5)},
      {"InterimAnswersForever", Answer().Repeat("HTTP/1.1 100 Continue\r\n\r\n", 2)},
  };
}

class HeadTimeoutTest : public ::testing::TestWithParam<HeadCase> {
 protected:
  HttpTestServer server_;
};

TEST_P(HeadTimeoutTest, SendFailsWithATimeoutWhenTheHeadIsNotInByTheReceiveTimeout) {
  server_.Handle("/h", GetParam().route);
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

INSTANTIATE_TEST_SUITE_P(Servers, HeadTimeoutTest, ::testing::ValuesIn(HeadCases()),
                         [](const ::testing::TestParamInfo<HeadCase>& info) {
                           return std::string(info.param.name);
                         });

// Heads larger than the client takes: the send fails with a code of its own for them,
// whether one line is too long (libcurl refuses it before the layer sees it) or the lines
// add up (the layer's own bound, below libcurl's); a large head within the bounds is
// taken.
struct HeadSizeCase {
  const char* name;
  std::string answer;  // the server's bytes
  bool taken;          // the send succeeds
};

void PrintTo(const HeadSizeCase& c, std::ostream* os) { *os << c.name; }

std::string Fields(std::size_t bytes) {
  std::string fields;
  for (int i = 0; fields.size() < bytes; ++i)
    fields += "X-F" + std::to_string(i) + ": " + std::string(1000, 'f') + "\r\n";
  return fields;
}

std::vector<HeadSizeCase> HeadSizeCases() {
  const std::string hello = "Content-Length: 5\r\n\r\nhello";
  return {
      {"FieldsOf200KiB", "HTTP/1.1 200 OK\r\n" + Fields(200 << 10) + hello, true},
      {"OneLineOf99KiB", "HTTP/1.1 200 OK\r\nX-Long: " + std::string(99 << 10, 'l') + "\r\n" + hello, true},
      {"OneLineOf10MiB", "HTTP/1.1 200 OK\r\nX-Huge: " + std::string(10 << 20, 'h') + "\r\n" + hello, false},
      {"FieldsOf280KiB", "HTTP/1.1 200 OK\r\n" + Fields(280 << 10) + hello, false},
      {"FieldsOver1MiB", "HTTP/1.1 200 OK\r\n" + Fields(1 << 20) + hello, false},
      {"InterimHeadsAddUp",
       "HTTP/1.1 100 Continue\r\n" + Fields(150 << 10) + "\r\nHTTP/1.1 200 OK\r\n" + Fields(150 << 10) +
           hello,
       false},
      {"IcyHeadOver64KiB", "ICY 200 OK\r\n" + Fields(70 << 10) + "\r\nstream", false},
  };
}

class HeadSizeTest : public ::testing::TestWithParam<HeadSizeCase> {
 protected:
  HttpTestServer server_;
};

TEST_P(HeadSizeTest, AHeadTooLargeFailsTheSendInItsOwnWords) {
  server_.Handle("/h", Answer().Bytes(GetParam().answer).Close());
  Exchange exchange = OpenGet(server_.Url("/h"), OpenOptions{});
  ASSERT_TRUE(exchange.request);
  SetLastError(0);
  BOOL sent = HttpSendRequestW(exchange.request.get(), nullptr, 0, nullptr, 0);
  if (GetParam().taken) {
    EXPECT_TRUE(sent) << GetLastError();
  } else {
    EXPECT_FALSE(sent);
    EXPECT_EQ(GetLastError(), ERROR_WINHTTP_HEADER_SIZE_OVERFLOW);
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, HeadSizeTest, ::testing::ValuesIn(HeadSizeCases()),
                         [](const ::testing::TestParamInfo<HeadSizeCase>& info) {
                           return std::string(info.param.name);
                         });

// A user name goes into a header as text in Digest authentication (the password only
// as a hash, and Basic encodes both): a line break in it would end the header and
// start one of the caller's choosing.
TEST(HostileCredentials, UserNamesWithLineBreaksAreRefused) {
  Handle session(InternetOpenW(kAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  ASSERT_TRUE(session);
  for (const char16_t* user : {u"a\r\nX-Evil: 1", u"a\nb", u"a\rb"}) {
    SetLastError(0);
    Handle connection(
        InternetConnectW(session.get(), u"127.0.0.1", 80, user, u"pw", INTERNET_SERVICE_HTTP, 0, 0));
    EXPECT_FALSE(connection);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    std::u16string copy = user;
    for (DWORD option : {INTERNET_OPTION_USERNAME, INTERNET_OPTION_PROXY_USERNAME}) {
      EXPECT_FALSE(InternetSetOptionW(session.get(), option, copy.data(),
                                      static_cast<DWORD>((copy.size() + 1) * sizeof(WCHAR))));
      EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
  }
  // A password is never sent as text; line breaks in it are the caller's business.
  Handle connection(
      InternetConnectW(session.get(), u"127.0.0.1", 80, u"user", u"p\r\nw", INTERNET_SERVICE_HTTP, 0, 0));
  EXPECT_TRUE(connection);
}

}  // namespace
