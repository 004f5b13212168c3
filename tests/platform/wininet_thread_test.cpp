// Closing a request from another thread cuts a blocked call on it short, and requests
// on several threads at once (one session or many) keep their bodies apart.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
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

// What the blocked call does, and which handle the other thread closes.
struct CutCase {
  // Used twice: as the suffix of the generated test name, so it must be unique and hold only
  // letters, digits and underscores, and as the label of the measured line.
  const char* name;
  const char* path;      // the route: a stall or a slow drip
  bool query_available;  // block in InternetQueryDataAvailable instead of InternetReadFile
  bool close_session;    // close the session (and with it the request) instead
};

class WininetCloseTest : public ::testing::TestWithParam<CutCase> {
 protected:
  // Runs anew for each case, so no two cases share a server or its routes. The assertion ends a
  // case here if the server did not start.
  void SetUp() override {
    ASSERT_TRUE(server_.Ok());
    server_.Handle("/stall", Answer::LengthHead(1 << 20).Bytes("").Stall());
    // Long enough to be read from the socket without libcurl once its first bytes came.
    server_.Handle("/stall_long", Answer::LengthHead(4 << 20).Bytes("first").Stall());
    // The whole body is 100000 bytes, less than the reader's buffer of 1048576, so a read that
    // waits for a full buffer cannot be satisfied by the drip.
    server_.Handle("/drip", Answer::LengthHead(100000).Drip(PatternBytes(100000), 200));
  }
  HttpTestServer server_;
};

// The head is received on this thread first, so that the reader thread blocks in the body call
// alone. This thread then closes a handle under it and checks the result, the error and the delay.
TEST_P(WininetCloseTest, CloseFromAnotherThreadEndsTheBlockedCall) {
  const CutCase& c = GetParam();
  Exchange exchange = OpenGet(server_.Url(c.path));
  ASSERT_TRUE(HttpSendRequestW(exchange.request.get(), nullptr, 0, nullptr, 0)) << GetLastError();
  // A plain copy for the reader thread: release() below sets the owner to null while the reader
  // may still be using the value.
  HINTERNET request = exchange.request.get();

  std::atomic<bool> returned{false};
  BOOL result = TRUE;
  DWORD error = 0;
  Clock::time_point returned_at;
  std::thread reader([&] {
    std::vector<char> buffer(1 << 20);  // never filled by either route in time
    DWORD got = 0;
    result = c.query_available
                 ? InternetQueryDataAvailable(request, &got, 0, 0)
                 : InternetReadFile(request, buffer.data(), static_cast<DWORD>(buffer.size()), &got);
    // The drip may make data available before the close: read on until the close ends it.
    while (result && c.query_available) {
      InternetReadFile(request, buffer.data(), 1, &got);
      result = InternetQueryDataAvailable(request, &got, 0, 0);
    }
    // The last error is kept per thread, so it has to be fetched here, before another call can
    // replace it.
    error = GetLastError();
    returned_at = Clock::now();
    // Set last: once this reads true, the result, error and time are already written.
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(returned.load()) << "the call should still be blocked";
  Clock::time_point closed_at = Clock::now();
  if (c.close_session) {
    // Closing the session closes its connection and request too, so the two owners below let go
    // without closing; otherwise their destructors would close dead handles.
    EXPECT_TRUE(InternetCloseHandle(exchange.session.release()));
    exchange.connection.release();
    exchange.request.release();
  } else {
    EXPECT_TRUE(InternetCloseHandle(exchange.request.release()));
  }
  // Those variables are not atomic, so they may be read only after the join.
  reader.join();
  EXPECT_FALSE(result);
  EXPECT_EQ(error, ERROR_INTERNET_OPERATION_CANCELLED);
  auto delay = std::chrono::duration_cast<std::chrono::microseconds>(returned_at - closed_at);
  // Both times come from the same steady clock, and the reader took its own before exiting, so
  // thread shutdown is not counted. The units convert: the limit is 2000000 us.
  EXPECT_LT(delay, std::chrono::seconds(2)) << "the blocked call did not return";
  std::cout << "[ measured ] " << c.name << ": returned " << delay.count() << " us after the close\n";
}

INSTANTIATE_TEST_SUITE_P(Calls, WininetCloseTest,
                         ::testing::Values(CutCase{"read_stalled", "/stall", false, false},
                                           CutCase{"read_drip", "/drip", false, false},
                                           CutCase{"query_stalled", "/stall", true, false},
                                           CutCase{"query_drip", "/drip", true, false},
                                           CutCase{"read_session_closed", "/stall", false, true},
                                           CutCase{"read_stalled_long", "/stall_long", false, false},
                                           CutCase{"query_stalled_long", "/stall_long", true, false}),
                         [](const ::testing::TestParamInfo<CutCase>& info) { return info.param.name; });

TEST(WininetCloseDuringSendTest, CloseEndsASendWaitingForTheHead) {
  HttpTestServer server;
  ASSERT_TRUE(server.Ok());
  server.Handle("/silent", Answer().Stall());
  Exchange exchange = OpenGet(server.Url("/silent"));
  HINTERNET request = exchange.request.get();
  BOOL result = TRUE;
  DWORD error = 0;
  std::thread sender([&] {
    result = HttpSendRequestW(request, nullptr, 0, nullptr, 0);
    error = GetLastError();
  });
  // Gives the sender time to get into the call before the close.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Clock::time_point closed_at = Clock::now();
  EXPECT_TRUE(InternetCloseHandle(exchange.request.release()));
  sender.join();
  EXPECT_FALSE(result);
  EXPECT_EQ(error, ERROR_INTERNET_OPERATION_CANCELLED);
  EXPECT_LT(Clock::now() - closed_at, std::chrono::seconds(2));
}

TEST(WininetConcurrencyTest, ParallelRequestsOnSharedAndSeparateSessions) {
  HttpTestServer server;
  ASSERT_TRUE(server.Ok());
  constexpr int kPaths = 4;
  std::vector<std::string> bodies;
  for (int i = 0; i < kPaths; ++i) {
    // Lengths run 200000, 201000, 202000, 203000, so a body delivered to the wrong request fails
    // the comparison by size alone.
    bodies.push_back(PatternBytes(200000 + i * 1000, i + 1));
    server.Handle("/f" + std::to_string(i),
                  i % 2 ? Answer::Chunked(bodies.back(), {5000}) : Answer::File(bodies.back()));
  }
  Handle shared(InternetOpenW(kAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  std::atomic<int> failures{0};
  // Adds at most one failure per call: a failed send skips the read, and a failed read skips the
  // comparison. The request is destroyed before its connection, in reverse order of declaration.
  auto fetch = [&](HINTERNET session, int path) {
    Handle connection(InternetConnectW(session, u"127.0.0.1", server.Port(), nullptr, nullptr,
                                       INTERNET_SERVICE_HTTP, kSourceFlags, 0));
    std::u16string object = Wide("/f" + std::to_string(path));
    Handle request(
        HttpOpenRequestW(connection.get(), u"GET", object.c_str(), nullptr, u"", nullptr, kSourceFlags, 0));
    std::string body;
    if (!HttpSendRequestW(request.get(), nullptr, 0, nullptr, 0) || !ReadAll(request.get(), 8192, &body) ||
        body != bodies[path]) {
      ++failures;
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is copied because the loop changes it while threads run. Odd threads use the shared
    // session, even ones their own; thread 3 fetches paths 3, 0, 1, 2, 3.
    threads.emplace_back([&, t] {
      Handle own(InternetOpenW(kAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
      for (int round = 0; round < 5; ++round) fetch(t % 2 ? shared.get() : own.get(), (t + round) % kPaths);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
