// The HTTP client's bounded read-ahead: a body much larger than what the client keeps
// between reads comes back whole whatever the read sizes, and a request sent again while
// the old transfer is held back reads the new body from its start.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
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

// Far beyond the bytes kept between reads, so that the transfer is held back many times.
constexpr std::size_t kBodySize = 2 * 1024 * 1024 + 321;

class WininetReadAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Ok());
    bytes_ = PatternBytes(kBodySize);
  }
  Exchange Get(const std::string& path) {
    Exchange exchange = OpenGet(server_.Url(path));
    if (exchange.request) {
      EXPECT_TRUE(HttpSendRequestW(exchange.request.get(), nullptr, 0, nullptr, 0)) << GetLastError();
    }
    return exchange;
  }

  HttpTestServer server_;
  std::string bytes_;  // the body served
};

struct ReadPattern {
  const char* name;
  std::vector<std::size_t> sizes;  // read sizes, cycled
  bool query_first;                // InternetQueryDataAvailable before each read
};

class WininetReadPatternTest : public WininetReadAheadTest,
                               public ::testing::WithParamInterface<ReadPattern> {};

TEST_P(WininetReadPatternTest, EveryByteInOrder) {
  const ReadPattern& p = GetParam();
  for (bool chunked : {false, true}) {
    server_.Handle("/big", chunked ? Answer::Chunked(bytes_, {70000, 5}) : Answer::File(bytes_));
    Exchange exchange = Get("/big");
    std::string body;
    std::vector<char> buffer(*std::max_element(p.sizes.begin(), p.sizes.end()));
    for (std::size_t i = 0;; ++i) {
      if (p.query_first) {
        DWORD available = 0;
        ASSERT_TRUE(InternetQueryDataAvailable(exchange.request.get(), &available, 0, 0)) << GetLastError();
      }
      std::size_t want = p.sizes[i % p.sizes.size()];
      DWORD got = 0;
      ASSERT_TRUE(InternetReadFile(exchange.request.get(), buffer.data(), static_cast<DWORD>(want), &got))
          << GetLastError();
      if (got == 0) break;
      ASSERT_LE(got, want);
      body.append(buffer.data(), got);
      ASSERT_LE(body.size(), bytes_.size());
    }
    EXPECT_EQ(body.size(), bytes_.size()) << (chunked ? "chunked" : "length");
    EXPECT_TRUE(body == bytes_) << (chunked ? "chunked" : "length");
  }
}

INSTANTIATE_TEST_SUITE_P(Reads, WininetReadPatternTest,
                         ::testing::Values(ReadPattern{"samples_with_query", {8192}, true},
                                           ReadPattern{"odd_small", {1, 4095, 8193}, false},
                                           ReadPattern{"larger_than_kept", {300000}, false},
                                           ReadPattern{"mixed_with_query", {100, 200000, 8192, 65536}, true}),
                         [](const ::testing::TestParamInfo<ReadPattern>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(WininetReadAheadTest, SendingAgainWhileHeldBackStartsTheNewBody) {
  server_.Handle("/big", Answer::File(bytes_));
  Exchange exchange = Get("/big");
  // One read: the client has read ahead and holds the transfer back.
  std::vector<char> buffer(8192);
  DWORD got = 0;
  ASSERT_TRUE(InternetReadFile(exchange.request.get(), buffer.data(), 8192, &got));
  ASSERT_EQ(got, 8192u);

  ASSERT_TRUE(HttpSendRequestW(exchange.request.get(), nullptr, 0, nullptr, 0)) << GetLastError();
  std::string body;
  ASSERT_TRUE(ReadAll(exchange.request.get(), 8192, &body));
  EXPECT_EQ(body.size(), bytes_.size());
  EXPECT_TRUE(body == bytes_);
}

TEST_F(WininetReadAheadTest, ClosingWhileHeldBackReleasesEverything) {
  // Under the address sanitizer a chunk held by libcurl and not freed shows as a leak.
  server_.Handle("/big", Answer::File(bytes_));
  Exchange exchange = Get("/big");
  std::vector<char> buffer(8192);
  DWORD got = 0;
  ASSERT_TRUE(InternetReadFile(exchange.request.get(), buffer.data(), 8192, &got));
  EXPECT_EQ(std::string(buffer.data(), got), bytes_.substr(0, got));
  exchange.request.Reset();
  exchange.connection.Reset();
  exchange.session.Reset();
}

}  // namespace
