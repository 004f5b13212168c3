// Asynchronous sessions: calls that would wait return ERROR_IO_PENDING and end through
// the status callback on another thread; closing the handle ends a pending call and
// reports the handle's closing last.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/wininet.h"
#include "support/http_test_server.h"
#include "wininet_fault_cases.h"
#include "wininet_test_helpers.h"

namespace {

using test_support::Answer;
using test_support::HttpTestServer;
using test_support::PatternBytes;
using test_support::Route;
using namespace wininet_test;

// What the callback reported for one handle, in order.
class Recorder {
 public:
  struct Report {
    DWORD status;      // INTERNET_STATUS_*
    DWORD_PTR result;  // dwResult of a completion
    DWORD error;       // dwError of a completion
  };

  static void CALLBACK Callback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information,
                                DWORD length) {
    auto* self = reinterpret_cast<Recorder*>(context);
    Report report{status, 0, 0};
    if (status == INTERNET_STATUS_REQUEST_COMPLETE) {
      EXPECT_EQ(length, sizeof(INTERNET_ASYNC_RESULT));
      const auto* result = static_cast<const INTERNET_ASYNC_RESULT*>(information);
      report.result = result->dwResult;
      report.error = result->dwError;
    }
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->reports_.push_back(report);
    self->changed_.notify_all();
  }

  DWORD_PTR context() { return reinterpret_cast<DWORD_PTR>(this); }

  // Waits for the next completion after `seen` reports; false after two seconds.
  bool WaitForCompletion(std::size_t seen, Report* report) {
    std::unique_lock<std::mutex> lock(mutex_);
    bool arrived = changed_.wait_for(lock, std::chrono::seconds(2), [&] {
      for (std::size_t i = seen; i < reports_.size(); ++i)
        if (reports_[i].status == INTERNET_STATUS_REQUEST_COMPLETE) return true;
      return false;
    });
    if (!arrived) return false;
    for (std::size_t i = seen; i < reports_.size(); ++i) {
      if (reports_[i].status == INTERNET_STATUS_REQUEST_COMPLETE) {
        *report = reports_[i];
        break;
      }
    }
    return true;
  }

  std::vector<Report> Reports() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reports_;
  }
  std::size_t Count() { return Reports().size(); }

 private:
  std::mutex mutex_;                 // guards reports_
  std::condition_variable changed_;  // a report was added
  std::vector<Report> reports_;      // in the order they came
};

class WininetAsyncTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Ok()); }

  Exchange Open(const std::string& path, DWORD_PTR context, DWORD receive_timeout_ms = 0) {
    OpenOptions options;
    options.receive_timeout_ms = receive_timeout_ms;
    options.open_flags = INTERNET_FLAG_ASYNC;
    options.callback = &Recorder::Callback;
    options.request_context = context;
    return OpenGet(server_.Url(path), options);
  }

  // Sends and waits for the head; true when the send succeeded.
  bool Send(HINTERNET request) {
    std::size_t seen = recorder_.Count();
    if (HttpSendRequestW(request, nullptr, 0, nullptr, 0)) return true;
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    Recorder::Report report{};
    EXPECT_TRUE(recorder_.WaitForCompletion(seen, &report));
    return report.result == TRUE;
  }

  // Asks how much is available, waiting for the answer when it is pending.
  bool Available(HINTERNET request, DWORD* available, int* pending_queries) {
    for (;;) {
      std::size_t seen = recorder_.Count();
      if (InternetQueryDataAvailable(request, available, 0, 0)) return true;
      if (GetLastError() != ERROR_IO_PENDING) return false;
      ++*pending_queries;
      Recorder::Report report{};
      if (!recorder_.WaitForCompletion(seen, &report) || report.result != TRUE) return false;
    }
  }

  // The way a reader of an asynchronous session gets a body: ask, wait when the answer
  // is pending, read what is available.
  bool ReadBody(HINTERNET request, std::string* body, int* pending_queries) {
    std::vector<char> buffer(8192);
    for (;;) {
      DWORD available = 0;
      if (!Available(request, &available, pending_queries)) return false;
      if (available == 0) return true;
      DWORD got = 0;
      DWORD wanted = std::min<DWORD>(available, static_cast<DWORD>(buffer.size()));
      if (!InternetReadFile(request, buffer.data(), wanted, &got)) return false;  // the bytes were there
      if (got == 0) return true;
      body->append(buffer.data(), got);
    }
  }

  // Makes a call, waiting for its completion when it goes pending: true when it
  // succeeded, at once or later; false with the error otherwise.
  template <class Call>
  bool Complete(Call call, DWORD* error) {
    std::size_t seen = recorder_.Count();
    if (call()) return true;
    *error = GetLastError();
    if (*error != ERROR_IO_PENDING) return false;
    Recorder::Report report{};
    if (!recorder_.WaitForCompletion(seen, &report)) {
      ADD_FAILURE() << "a pending call never completed";
      return false;
    }
    *error = report.error;
    return report.result == TRUE;
  }

  HttpTestServer server_;
  Recorder recorder_;
};

// The ways a body ends, as an asynchronous reader sees them: through calls that complete
// at once or through the completion's dwResult and dwError.
class WininetAsyncBodyEndTest : public WininetAsyncTest, public ::testing::WithParamInterface<BodyEnding> {};

TEST_P(WininetAsyncBodyEndTest, PendingCallsReportTheEnd) {
  const BodyEnding& c = GetParam();
  server_.Handle("/body", c.route);
  for (bool query_first : {false, true}) {
    SCOPED_TRACE(query_first ? "query, then read" : "read");
    Exchange exchange = Open("/body", recorder_.context(), c.receive_timeout_ms);
    HINTERNET request = exchange.request.get();
    ASSERT_TRUE(Send(request));
    std::string body;
    std::vector<char> buffer(8192);
    DWORD error = 0;
    bool ok = true;
    while (ok) {
      DWORD wanted = static_cast<DWORD>(buffer.size());
      if (query_first) {
        DWORD available = 0;
        // A pending query does not give its count: ask again once it completes.
        bool pending = true;
        while (ok && pending) {
          pending = false;
          ok = Complete(
              [&] {
                BOOL done = InternetQueryDataAvailable(request, &available, 0, 0);
                pending = !done && GetLastError() == ERROR_IO_PENDING;
                return done;
              },
              &error);
        }
        if (!ok || available == 0) break;
        wanted = std::min(wanted, available);
      }
      DWORD got = 0;
      ok = Complete([&] { return InternetReadFile(request, buffer.data(), wanted, &got); }, &error);
      if (!ok || got == 0) break;
      body.append(buffer.data(), got);
    }
    ExpectEnding(c, body, ok, error);
  }
}

INSTANTIATE_TEST_SUITE_P(Endings, WininetAsyncBodyEndTest, ::testing::ValuesIn(BodyEndings()),
                         [](const ::testing::TestParamInfo<BodyEnding>& info) { return info.param.name; });

TEST_F(WininetAsyncTest, BodiesArriveWhole) {
  struct BodyCase {
    const char* path;
    Route route;
    std::string body;
  };
  const std::string file = PatternBytes(300000, 4);
  const std::string slow = PatternBytes(40, 5);
  std::vector<BodyCase> cases = {
      {"/file", Answer::File(file), file},
      {"/chunked", Answer::Chunked(file, {1, 9000, 70000}), file},
      {"/empty", Answer::Empty(), ""},
      {"/drip", Answer::LengthHead(slow.size()).Drip(slow, 5), slow},
  };
  for (BodyCase& c : cases) server_.Handle(c.path, c.route);
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(c.path);
    Exchange exchange = Open(c.path, recorder_.context());
    ASSERT_TRUE(Send(exchange.request.get()));
    EXPECT_EQ(StatusCode(exchange.request.get()), 200u);
    std::string body;
    int pending = 0;
    EXPECT_TRUE(ReadBody(exchange.request.get(), &body, &pending));
    EXPECT_EQ(body, c.body);
    if (std::string(c.path) == "/drip") {
      EXPECT_GT(pending, 0) << "a slow body makes queries wait";
    }
  }
}

TEST_F(WininetAsyncTest, ASendWhoseAnswerIsSlowCompletesLater) {
  // The rest of the head 50 ms after its first ten bytes.
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 9\r\n\r\n";
  server_.Handle("/slow",
                 Answer().Bytes(head.substr(0, 10)).Pause(50).Bytes(head.substr(10)).Bytes("late body"));
  Exchange exchange = Open("/slow", recorder_.context());
  std::size_t seen = recorder_.Count();
  EXPECT_FALSE(HttpSendRequestW(exchange.request.get(), nullptr, 0, nullptr, 0));
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  Recorder::Report report{};
  ASSERT_TRUE(recorder_.WaitForCompletion(seen, &report));
  EXPECT_EQ(report.result, static_cast<DWORD_PTR>(TRUE)) << report.error;
  EXPECT_EQ(StatusCode(exchange.request.get()), 200u);
  std::string body;
  int pending = 0;
  EXPECT_TRUE(ReadBody(exchange.request.get(), &body, &pending));
  EXPECT_EQ(body, "late body");
}

TEST_F(WininetAsyncTest, ACountIsOfBodyBytesThatAReadGetsAtOnce) {
  // Framing trickles in after the body's bytes: chunk line ends, then a size line and
  // silence. None of it is data a read can take; a read of a count that included it would
  // go pending with the caller's buffer.
  server_.Handle(
      "/framing",
      Answer()
          .Drip("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n2\r\nhi\r\n3\r\n", 3)
          .Stall());
  Exchange exchange = Open("/framing", recorder_.context());
  ASSERT_TRUE(Send(exchange.request.get()));
  std::string body;
  int pending = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
  while (std::chrono::steady_clock::now() < until) {
    std::size_t seen = recorder_.Count();
    DWORD available = 0;
    if (!InternetQueryDataAvailable(exchange.request.get(), &available, 0, 0)) {
      ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
      ++pending;
      Recorder::Report report{};
      if (!recorder_.WaitForCompletion(seen, &report)) break;  // silence: still pending
      continue;
    }
    ASSERT_GT(available, 0u) << "the body does not end";
    char buffer[64];
    DWORD got = 0;
    ASSERT_TRUE(
        InternetReadFile(exchange.request.get(), buffer, std::min<DWORD>(available, sizeof(buffer)), &got))
        << "a read of the count went pending (error " << GetLastError() << ")";
    ASSERT_GT(got, 0u);
    body.append(buffer, got);
  }
  EXPECT_EQ(body, "hellohi");
  EXPECT_GT(pending, 0);
}

TEST_F(WininetAsyncTest, CloseEndsAPendingQueryThenReportsTheClosing) {
  server_.Handle("/stall", Answer::LengthHead(1 << 20).Bytes("abc").Stall());
  Exchange exchange = Open("/stall", recorder_.context());
  ASSERT_TRUE(Send(exchange.request.get()));
  DWORD available = 0;
  int pending = 0;
  ASSERT_TRUE(Available(exchange.request.get(), &available, &pending));
  std::vector<char> buffer(available);
  DWORD got = 0;
  ASSERT_TRUE(InternetReadFile(exchange.request.get(), buffer.data(), available, &got));
  EXPECT_EQ(std::string(buffer.data(), got), "abc");

  std::size_t seen = recorder_.Count();
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(InternetQueryDataAvailable(exchange.request.get(), &available, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500)) << "it waited";
  // One call at a time.
  EXPECT_FALSE(InternetQueryDataAvailable(exchange.request.get(), &available, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(recorder_.Count(), seen) << "nothing arrived, so nothing completed";

  EXPECT_TRUE(InternetCloseHandle(exchange.request.release()));
  // Both reports came before the close returned: the completion, then the closing.
  std::vector<Recorder::Report> reports = recorder_.Reports();
  ASSERT_EQ(reports.size(), seen + 2);
  EXPECT_EQ(reports[seen].status, INTERNET_STATUS_REQUEST_COMPLETE);
  EXPECT_EQ(reports[seen].result, static_cast<DWORD_PTR>(FALSE));
  EXPECT_EQ(reports[seen].error, ERROR_INTERNET_OPERATION_CANCELLED);
  EXPECT_EQ(reports[seen + 1].status, INTERNET_STATUS_HANDLE_CLOSING);
  exchange = Exchange();
  EXPECT_EQ(recorder_.Count(), seen + 2) << "nothing after the closing";
}

TEST_F(WininetAsyncTest, APendingReadFillsTheBufferItWasGiven) {
  const std::string body = PatternBytes(6, 6);
  server_.Handle("/drip", Answer::LengthHead(body.size()).Drip(body, 100));
  Exchange exchange = Open("/drip", recorder_.context());
  ASSERT_TRUE(Send(exchange.request.get()));
  std::string got_body;
  char buffer[64];
  DWORD got = 0;
  while (got_body.size() < body.size()) {
    std::size_t seen = recorder_.Count();
    got = 0xFFFF;
    if (!InternetReadFile(exchange.request.get(), buffer, sizeof(buffer), &got)) {
      ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
      Recorder::Report report{};
      ASSERT_TRUE(recorder_.WaitForCompletion(seen, &report));
      ASSERT_EQ(report.result, static_cast<DWORD_PTR>(TRUE));
    }
    // A read returns what is at hand rather than waiting to fill its buffer.
    ASSERT_GT(got, 0u);
    ASSERT_LE(got, sizeof(buffer));
    got_body.append(buffer, got);
  }
  EXPECT_EQ(got_body, body);
}

TEST_F(WininetAsyncTest, AHandleWithoutContextWaitsAndReportsNothing) {
  const std::string body = PatternBytes(20, 7);
  server_.Handle("/drip", Answer::LengthHead(body.size()).Drip(body, 10));
  Exchange exchange = Open("/drip", 0);
  ASSERT_TRUE(HttpSendRequestW(exchange.request.get(), nullptr, 0, nullptr, 0)) << GetLastError();
  std::string got;
  EXPECT_TRUE(ReadAll(exchange.request.get(), 8192, &got));
  EXPECT_EQ(got, body);
  exchange = Exchange();
  EXPECT_EQ(recorder_.Count(), 0u);
}

TEST_F(WininetAsyncTest, SettingTheCallbackAnswersTheOneItReplaces) {
  Handle session(InternetOpenW(kAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, INTERNET_FLAG_ASYNC));
  ASSERT_TRUE(session);
  EXPECT_EQ(InternetSetStatusCallbackW(session.get(), &Recorder::Callback), nullptr);
  EXPECT_EQ(InternetSetStatusCallbackW(session.get(), nullptr), &Recorder::Callback);
  HINTERNET closed = session.release();
  InternetCloseHandle(closed);
  EXPECT_EQ(InternetSetStatusCallbackW(closed, &Recorder::Callback), INTERNET_INVALID_STATUS_CALLBACK);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
