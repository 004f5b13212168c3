// The Linux WinINet layer against the fault-injecting test server: bodies, framing,
// status queries, redirects, authentication, odd responses and failures.
#include <gtest/gtest.h>

#include <chrono>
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

// Each test gets a fresh fixture and therefore its own server, so request and connection counts
// start from nothing.
class WininetTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Ok()); }

  // Opens and sends a GET; the request must have been sent successfully.
  Exchange Get(const std::string& path, const OpenOptions& options = OpenOptions()) {
    Exchange exchange = OpenGet(server_.Url(path), options);
    // A failed open is returned unsent, leaving the caller with a null request handle.
    if (exchange.request) {
      EXPECT_TRUE(HttpSendRequestW(exchange.request.get(), nullptr, 0, nullptr, 0)) << GetLastError();
    }
    return exchange;
  }

  HttpTestServer server_;
};

// Bodies of every size near the buffer size come back in full buffers, then a read of 0.
struct BodyCase {
  const char* name;
  std::size_t size;  // body length
  bool chunked;      // sent with chunked framing (chunks of 1000 bytes)
};

// Carries the cases listed under Sizes below; each runs as a separate test with its own server.
class WininetBodyTest : public WininetTest, public ::testing::WithParamInterface<BodyCase> {};

// Checks the contract callers rely on to find the end: a short read does not end the body, a
// successful read of 0 does.
TEST_P(WininetBodyTest, ReadsFullBuffersThenZeroAtTheEnd) {
  const BodyCase& c = GetParam();
  std::string bytes = PatternBytes(c.size);
  server_.Handle("/file", c.chunked ? Answer::Chunked(bytes, {1000}) : Answer::File(bytes));
  Exchange exchange = Get("/file");
  std::string body;
  std::vector<DWORD> sizes;
  // The size of every read is collected, the closing 0 included.
  ASSERT_TRUE(ReadAll(exchange.request.get(), 8192, &body, &sizes));
  EXPECT_EQ(body, bytes);
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(sizes.back(), 0u);
  // Skips the last two entries, the final 0 and the data read before it, which may be short. For
  // 16484 bytes the sizes are 8192, 8192, 100, 0 and the first two are checked. Adding to i avoids
  // subtracting from an unsigned size, which would wrap for an empty body with its single entry.
  for (std::size_t i = 0; i + 2 < sizes.size(); ++i) EXPECT_EQ(sizes[i], 8192u) << "read " << i;
  // Reading past the end keeps answering 0.
  char more[16];
  // Starts at 1 so that the 0 checked below must have been written by the call.
  DWORD got = 1;
  EXPECT_TRUE(InternetReadFile(exchange.request.get(), more, sizeof(more), &got));
  EXPECT_EQ(got, 0u);
}

// The sizes 8191, 8192 and 8193 lie on both sides of the read size, where an off-by-one in filling
// a buffer would show. An exact 8192 must give one full read and then 0.
INSTANTIATE_TEST_SUITE_P(Sizes, WininetBodyTest,
                         ::testing::Values(BodyCase{"empty", 0, false}, BodyCase{"one", 1, false},
                                           BodyCase{"below", 8191, false}, BodyCase{"exact", 8192, false},
                                           BodyCase{"above", 8193, false},
                                           BodyCase{"two_and_rest", 2 * 8192 + 100, false},
                                           BodyCase{"large", 3 * 1024 * 1024 + 7, false},
                                           BodyCase{"chunked_empty", 0, true},
                                           BodyCase{"chunked_two_and_rest", 2 * 8192 + 100, true}),
                         [](const ::testing::TestParamInfo<BodyCase>& info) { return info.param.name; });

// Chunk boundaries must not show in the data, whether chunks are far smaller than a read, equal to
// it or larger. Sizes such as 7 and 3 also put boundaries at odd places within a read.
TEST_F(WininetTest, ChunkedBodiesAreDechunked) {
  const std::vector<std::vector<std::size_t>> chunkings = {{1}, {7, 100}, {8192}, {65536}, {3, 8000, 20000}};
  std::string bytes = PatternBytes(70000, 3);
  for (const auto& chunks : chunkings) {
    SCOPED_TRACE("first chunk " + std::to_string(chunks[0]));
    server_.Handle("/chunked", Answer::Chunked(bytes, chunks));
    Exchange exchange = Get("/chunked");
    std::string body;
    ASSERT_TRUE(ReadAll(exchange.request.get(), 8192, &body));
    EXPECT_EQ(body, bytes);
  }
}

// The sizes run from one byte to twice the body. With 16384 there are six full reads, 98304 bytes,
// and a rest of 1696; with 200000 the first read already asks for more than exists.
TEST_F(WininetTest, ReadsOfOtherSizesTileTheBody) {
  std::string bytes = PatternBytes(100000, 5);
  server_.Handle("/file", Answer::File(bytes));
  for (std::size_t size : {1, 100, 16384, 65536, 200000}) {
    SCOPED_TRACE(size);
    Exchange exchange = Get("/file");
    std::string body;
    ASSERT_TRUE(ReadAll(exchange.request.get(), size, &body));
    EXPECT_EQ(body, bytes);
  }
}

// An error status is still a successful send: the status, the fields and the body are read exactly
// as for a 200.
TEST_F(WininetTest, StatusAndHeadersOfAnErrorPage) {
  Exchange exchange = Get("/missing");  // the server answers 404 with an HTML page
  HINTERNET request = exchange.request.get();
  EXPECT_EQ(StatusCode(request), 404u);
  EXPECT_EQ(QueryText(request, HTTP_QUERY_STATUS_CODE), "404");
  EXPECT_EQ(QueryText(request, HTTP_QUERY_STATUS_TEXT), "Not Found");
  EXPECT_EQ(QueryText(request, HTTP_QUERY_CONTENT_TYPE), "text/html");
  std::string page = test_support::kNotFoundPage;
  EXPECT_EQ(QueryText(request, HTTP_QUERY_CONTENT_LENGTH), std::to_string(page.size()));
  // The same field as above, now converted to a DWORD by the number flag.
  DWORD length = 0;
  DWORD size = sizeof(length);
  ASSERT_TRUE(
      HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &size, nullptr));
  EXPECT_EQ(length, page.size());
  std::string body;
  ASSERT_TRUE(ReadAll(request, 8192, &body));
  EXPECT_EQ(body, page);
}

// The length goes in as the buffer's size in bytes and comes out as the size needed on failure or
// the size written on success, so it has to be set again before an unrelated query.
TEST_F(WininetTest, QueryInfoBufferRules) {
  server_.Handle("/chunked", Answer::Chunked("abc", {1}));
  Exchange exchange = Get("/chunked");
  HINTERNET request = exchange.request.get();
  // Too small: the size needed in bytes, terminator included.
  WCHAR text[64];
  // Two bytes hold a single WCHAR, not even enough for the first letter and a terminator.
  DWORD length = 2;
  EXPECT_FALSE(HttpQueryInfoW(request, HTTP_QUERY_CONTENT_TYPE, text, &length, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // The type has 24 characters, so with the terminator 50 bytes are needed. That value stays in
  // the variable and is the buffer size offered to the next call.
  EXPECT_EQ(length, (std::string("application/octet-stream").size() + 1) * sizeof(WCHAR));
  // Big enough: the length without the terminator.
  ASSERT_TRUE(HttpQueryInfoW(request, HTTP_QUERY_CONTENT_TYPE, text, &length, nullptr));
  // The same 24 characters now count as 48 bytes, because success leaves the terminator out
  // although it is written.
  EXPECT_EQ(length, std::string("application/octet-stream").size() * sizeof(WCHAR));
  EXPECT_EQ(text[length / sizeof(WCHAR)], 0);
  // A chunked body has no length.
  length = sizeof(text);
  EXPECT_FALSE(HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH, text, &length, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_HTTP_HEADER_NOT_FOUND);
  // A number needs room for a DWORD.
  DWORD status = 0;
  // Half a DWORD: a number is refused outright, not cut to fit.
  length = 2;
  EXPECT_FALSE(
      HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &length, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // Non-numeric text asked for as a number.
  length = sizeof(status);
  EXPECT_FALSE(
      HttpQueryInfoW(request, HTTP_QUERY_CONTENT_TYPE | HTTP_QUERY_FLAG_NUMBER, &status, &length, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_HTTP_INVALID_HEADER);
}

// The handle is of the right type but has no response yet, so the error is about its state. The
// wrong type gives a different error.
TEST_F(WininetTest, NothingToQueryOrReadBeforeSending) {
  server_.Handle("/file", Answer::File("x"));
  Exchange exchange = OpenGet(server_.Url("/file"));
  DWORD status = 0;
  DWORD length = sizeof(status);
  EXPECT_FALSE(HttpQueryInfoW(exchange.request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER,
                              &status, &length, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  char buffer[8];
  DWORD got = 0;
  EXPECT_FALSE(InternetReadFile(exchange.request.get(), buffer, sizeof(buffer), &got));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_STATE);
}

// The two sends happen one after the other, so the first recorded request is the one with the
// default options and the second the one with replaced flags.
TEST_F(WininetTest, RequestHeadersAsTheSourceSendsThem) {
  server_.Handle("/file", Answer::File("x"));
  Exchange plain = Get("/file");
  OpenOptions cached;
  cached.flags = INTERNET_FLAG_KEEP_CONNECTION;
  Exchange without_pragma = Get("/file", cached);
  auto requests = server_.RequestsFor("/file");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].Header("User-Agent"), Narrow(kAgent));
  EXPECT_EQ(requests[0].Header("Pragma"), "no-cache");
  // Without Accept-Encoding the client offers no compression, so the body lengths it reports stay
  // those of the resource.
  EXPECT_FALSE(requests[0].HasHeader("Accept-Encoding"));
  EXPECT_FALSE(requests[0].HasHeader("Referer"));
  // The port is part of Host because the test server does not listen on 80.
  EXPECT_EQ(requests[0].Header("Host"), "127.0.0.1:" + std::to_string(server_.Port()));
  EXPECT_FALSE(requests[1].HasHeader("Pragma"));
}

// The route is registered by path alone, while the recorded target keeps the query. The %20 must
// arrive unchanged; encoding it a second time would make it %2520.
TEST_F(WininetTest, QueryStringTravelsWithThePath) {
  server_.Handle("/search", Answer::File("found"));
  Exchange exchange = Get("/search?q=a%20b&x=1");
  ASSERT_EQ(StatusCode(exchange.request.get()), 200u);
  auto requests = server_.RequestsFor("/search");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/search?q=a%20b&x=1");
}

struct RedirectCase {
  const char* name;
  int status;  // 301 or 302
};

// Runs the same test for each status listed under Statuses.
class WininetRedirectTest : public WininetTest, public ::testing::WithParamInterface<RedirectCase> {};

// After the send only the last response is visible: its status, its fields and its body, with
// nothing of the redirect's own page.
TEST_P(WininetRedirectTest, FollowsToTheFinalBody) {
  server_.Handle("/old", Answer::Redirect(GetParam().status, "/new"));
  // Given a type of its own so that the query below shows which response the field came from.
  server_.Handle("/new", Answer::File("the new body", "text/plain"));
  OpenOptions options;
  options.flags = kPlainGetFlags;
  Exchange exchange = Get("/old", options);
  EXPECT_EQ(StatusCode(exchange.request.get()), 200u);
  EXPECT_EQ(QueryText(exchange.request.get(), HTTP_QUERY_CONTENT_TYPE), "text/plain");
  std::string body;
  ASSERT_TRUE(ReadAll(exchange.request.get(), 8192, &body));
  EXPECT_EQ(body, "the new body");
}

INSTANTIATE_TEST_SUITE_P(Statuses, WininetRedirectTest,
                         ::testing::Values(RedirectCase{"moved", 301}, RedirectCase{"found", 302}),
                         [](const ::testing::TestParamInfo<RedirectCase>& info) { return info.param.name; });

// Both failures come from the send and share one error code, so a caller learns that redirection
// failed without having to tell the causes apart.
TEST_F(WininetTest, RedirectsThatFail) {
  // A loop never ends, and ftp is not followed.
  server_.Handle("/loop", Answer::Redirect(302, "/loop"));
  server_.Handle("/ftp", Answer::Redirect(302, "ftp://127.0.0.1/file"));
  OpenOptions options;
  options.flags = kPlainGetFlags;
  for (const char* path : {"/loop", "/ftp"}) {
    SCOPED_TRACE(path);
    Exchange exchange = OpenGet(server_.Url(path), options);
    // Measured around the send, because a client without a redirect limit would never return from
    // the loop.
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(HttpSendRequestW(exchange.request.get(), nullptr, 0, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_HTTP_REDIRECT_FAILED);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << "it hung";
  }
  // The first request and ten redirects.
  EXPECT_EQ(server_.RequestsFor("/loop").size(), 11u);
}

// The 302 is handed to the caller as an ordinary response. The empty request list shows that the
// target was not even asked.
TEST_F(WininetTest, NoAutoRedirectShowsTheRedirect) {
  server_.Handle("/old", Answer::Redirect(302, "/new"));
  OpenOptions options;
  options.flags = kPlainGetFlags | INTERNET_FLAG_NO_AUTO_REDIRECT;
  Exchange exchange = Get("/old", options);
  EXPECT_EQ(StatusCode(exchange.request.get()), 302u);
  EXPECT_TRUE(server_.RequestsFor("/new").empty());
}

struct AuthCase {
  const char* name;
  Route::Auth auth;
  const char16_t* password;  // what the client gives
  DWORD status;              // final status expected
};

// Combines both schemes with a right and a wrong password; the server's credentials stay the same
// and only the client's vary.
class WininetAuthTest : public WininetTest, public ::testing::WithParamInterface<AuthCase> {};

TEST_P(WininetAuthTest, AnswersTheChallenge) {
  const AuthCase& c = GetParam();
  // The two branches differ in the scheme alone. The body and the accepted credentials are the
  // same, so a difference in outcome comes from the scheme.
  Route route = c.auth == Route::Auth::kBasic
                    ? Route(Answer::File("private body")).Require(Route::Auth::kBasic, "alice", "s3cret")
                    : Route(Answer::File("private body")).Require(Route::Auth::kDigest, "alice", "s3cret");
  server_.Handle("/private", route);
  OpenOptions options;
  options.user = u"alice";
  options.password = c.password;
  Exchange exchange = Get("/private", options);
  // A wrong password does not fail the send. It ends in a 401 response whose page can be read like
  // any other body.
  EXPECT_EQ(StatusCode(exchange.request.get()), c.status);
  std::string body;
  ASSERT_TRUE(ReadAll(exchange.request.get(), 8192, &body));
  if (c.status == 200) {
    EXPECT_EQ(body, "private body");
  } else {
    EXPECT_NE(body.find("401"), std::string::npos);  // the server's error page, not the resource
  }
  auto requests = server_.RequestsFor("/private");
  // One request draws the challenge and one answers it. The count is a lower bound, so further
  // attempts after a refusal would not fail the test.
  ASSERT_GE(requests.size(), 2u);
  EXPECT_FALSE(requests[0].HasHeader("Authorization"));  // credentials wait for the challenge
  std::string answer = requests[1].Header("Authorization");
  if (c.auth == Route::Auth::kBasic) {
    // Basic sends user and password joined by a colon in Base64, so the whole header can be
    // computed here, for the wrong password too.
    EXPECT_EQ(answer, "Basic " + test_support::Base64("alice:" + Narrow(c.password)));
  } else {
    // A digest depends on values chosen during the exchange, so only the scheme, the user name and
    // the absence of the password are checked.
    EXPECT_EQ(answer.rfind("Digest ", 0), 0u) << answer;
    EXPECT_NE(answer.find("username=\"alice\""), std::string::npos);
    EXPECT_EQ(answer.find(Narrow(c.password)), std::string::npos);  // never the password itself
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, WininetAuthTest,
                         ::testing::Values(AuthCase{"basic_right", Route::Auth::kBasic, u"s3cret", 200},
                                           AuthCase{"basic_wrong", Route::Auth::kBasic, u"wrong", 401},
                                           AuthCase{"digest_right", Route::Auth::kDigest, u"s3cret", 200},
                                           AuthCase{"digest_wrong", Route::Auth::kDigest, u"wrong", 401}),
                         [](const ::testing::TestParamInfo<AuthCase>& info) { return info.param.name; });

// The default options carry no user, so the challenge cannot be answered and the 401 is the final
// response.
TEST_F(WininetTest, NoCredentialsWithoutThem) {
  server_.Handle("/private",
                 Route(Answer::File("private body")).Require(Route::Auth::kBasic, "alice", "s3cret"));
  Exchange exchange = Get("/private");
  EXPECT_EQ(StatusCode(exchange.request.get()), 401u);
}

// Server credentials after a redirect: libcurl keeps them for the host, port and scheme
// the request started on (CURLOPT_UNRESTRICTED_AUTH off).
struct CredentialRedirectCase {
  const char* name;
  const char* host;       // host name in the Location
  bool same_server;       // the redirect stays on the first server (same port)
  bool credentials_sent;  // the redirect's target gets an Authorization
};

// Each case fixes where the redirect leads and whether the credentials may go along.
class WininetCredentialRedirectTest : public WininetTest,
                                      public ::testing::WithParamInterface<CredentialRedirectCase> {};

// Both routes demand the same credentials, so the final status shows directly whether they were
// sent on: 200 if they were, 401 if not.
TEST_P(WininetCredentialRedirectTest, CredentialsStayWithTheirServer) {
  const CredentialRedirectCase& c = GetParam();
  // Started in every case but used as the target only when the redirect leaves the first server.
  // It has a port of its own, and that alone makes it a different server even at the same address.
  HttpTestServer other;
  ASSERT_TRUE(other.Ok());
  HttpTestServer& target = c.same_server ? server_ : other;
  target.Handle("/elsewhere",
                Route(Answer::File("other body")).Require(Route::Auth::kBasic, "alice", "s3cret"));
  // The Location is absolute because it must name the host and port under test. The route asks for
  // credentials before it redirects, so the client has already used them once when it meets the
  // new target.
  server_.Handle("/private", Route(Answer::Redirect(302, std::string("http://") + c.host + ":" +
                                                             std::to_string(target.Port()) + "/elsewhere"))
                                 .Require(Route::Auth::kBasic, "alice", "s3cret"));
  OpenOptions options;
  options.flags = kPlainGetFlags;
  options.user = u"alice";
  options.password = u"s3cret";
  Exchange exchange = Get("/private", options);
  EXPECT_EQ(StatusCode(exchange.request.get()), c.credentials_sent ? 200u : 401u);
  auto first = server_.RequestsFor("/private");
  // The first request is challenged and the second is answered with the redirect.
  ASSERT_EQ(first.size(), 2u);
  EXPECT_TRUE(first[1].HasHeader("Authorization"));  // the first server got them
  auto second = target.RequestsFor("/elsewhere");
  ASSERT_FALSE(second.empty());
  // Looks through all requests to the target, since the header may come with the first or only
  // after a challenge.
  bool sent = false;
  for (const auto& request : second) sent = sent || request.HasHeader("Authorization");
  EXPECT_EQ(sent, c.credentials_sent);
}

// The last case changes the port as well as the host name, as its target is the second server too.
INSTANTIATE_TEST_SUITE_P(
    Targets, WininetCredentialRedirectTest,
    ::testing::Values(CredentialRedirectCase{"same_server", "127.0.0.1", true, true},
                      CredentialRedirectCase{"same_address_other_port", "127.0.0.1", false, false},
                      CredentialRedirectCase{"other_host_name", "localhost", false, false}),
    [](const ::testing::TestParamInfo<CredentialRedirectCase>& info) { return info.param.name; });

// "ICY 200 OK" stands in place of an HTTP status line, as streaming radio servers send it. The
// status, the text and the fields must come out as for HTTP, and the reads still fill the buffer.
TEST_F(WininetTest, IcyResponseIsReadLikeHttp10) {
  std::string bytes = PatternBytes(50000, 9);
  server_.Handle("/radio", Answer::Icy(bytes));
  Exchange exchange = Get("/radio");
  HINTERNET request = exchange.request.get();
  EXPECT_EQ(StatusCode(request), 200u);
  EXPECT_EQ(QueryText(request, HTTP_QUERY_STATUS_TEXT), "OK");
  EXPECT_EQ(QueryText(request, HTTP_QUERY_CONTENT_TYPE), "audio/mpeg");
  std::string body;
  std::vector<DWORD> sizes;
  ASSERT_TRUE(ReadAll(request, 8192, &body, &sizes));
  EXPECT_EQ(body, bytes);
  for (std::size_t i = 0; i + 2 < sizes.size(); ++i) EXPECT_EQ(sizes[i], 8192u);
}

// Recognising "ICY" must not depend on the whole status line arriving in one receive; a decision
// made on the first bytes alone would refuse a valid response.
TEST_F(WininetTest, IcyHeadArrivingInPieces) {
  // Split inside "ICY ", inside the status line, and between the two line ends.
  const std::string head =
      "ICY 200 OK\r\nContent-Type: audio/mpeg\r\nicy-name: Test Radio\r\nConnection: close\r\n\r\n";
  // Splitting at 2 leaves only "IC" to judge by at first, and size minus 2 holds back the empty
  // line that ends the head. The explicit types let the list deduce a single element type.
  for (std::size_t split : {std::size_t{2}, std::size_t{12}, head.size() - 2}) {
    SCOPED_TRACE(split);
    // The rest of the head 50 ms after its first bytes.
    server_.Handle("/radio", Answer()
                                 .Bytes(head.substr(0, split))
                                 .Pause(50)
                                 .Bytes(head.substr(split))
                                 .Bytes("radio bytes")
                                 .Close());
    Exchange exchange = Get("/radio");
    EXPECT_EQ(StatusCode(exchange.request.get()), 200u);
    std::string body;
    ASSERT_TRUE(ReadAll(exchange.request.get(), 8192, &body));
    EXPECT_EQ(body, "radio bytes");
  }
}

// Such answers must fail in the send, not come back as a successful response with an odd body.
TEST_F(WininetTest, ResponsesWithoutAStatusLineAreRefused) {
  // What HTTP/0.9 would take as a body.
  for (const char* first_line : {"hello world", "HTTX/1.1 200 OK", "IC"}) {
    SCOPED_TRACE(first_line);
    server_.Handle("/odd", Answer()
                               .Head(first_line, {{"Content-Type", Answer::kOctets}, {"Connection", "close"}})
                               .Bytes("body")
                               .Close());
    Exchange exchange = OpenGet(server_.Url("/odd"));
    EXPECT_FALSE(HttpSendRequestW(exchange.request.get(), nullptr, 0, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_HTTP_INVALID_SERVER_RESPONSE);
  }
}

// The head promises 100000 bytes and 30000 come. The error, not the length, tells the caller that
// the body is incomplete, and the bytes received before it are not lost.
TEST_F(WininetTest, ConnectionDroppedMidBody) {
  std::string bytes = PatternBytes(100000);
  server_.Handle("/drop", Answer::LengthHead(bytes.size()).Bytes(bytes.substr(0, 30000)).Close());
  Exchange exchange = Get("/drop");
  std::string body;
  DWORD error = 0;
  EXPECT_FALSE(ReadAll(exchange.request.get(), 8192, &body, nullptr, &error));
  EXPECT_EQ(error, ERROR_INTERNET_CONNECTION_ABORTED);
  EXPECT_EQ(body, bytes.substr(0, 30000));  // what arrived is delivered first
}

// Silence in the middle of a body must end in the time-out error after the five bytes have been
// delivered. The wide limit of ten seconds guards against a hang and does not measure the
// time-out.
TEST_F(WininetTest, ReceiveTimeoutEndsAStalledRead) {
  server_.Handle("/stall", Answer::LengthHead(100000).Bytes("first").Stall());
  OpenOptions options;
  options.receive_timeout_ms = 1000;
  Exchange exchange = Get("/stall", options);
  auto started = std::chrono::steady_clock::now();
  std::string body;
  DWORD error = 0;
  EXPECT_FALSE(ReadAll(exchange.request.get(), 8192, &body, nullptr, &error));
  EXPECT_EQ(error, ERROR_INTERNET_TIMEOUT);
  EXPECT_EQ(body, "first");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST_F(WininetTest, ConnectionRefused) {
  // Started and stopped at once to obtain a port on which nothing listens any more, with no need
  // for a fixed number that might be in use.
  HttpTestServer closed;
  std::string url = closed.Url("/file");
  closed.Stop();
  Exchange exchange = OpenGet(url);
  EXPECT_FALSE(HttpSendRequestW(exchange.request.get(), nullptr, 0, nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_CANNOT_CONNECT);
}

// Connections are kept by the session, not by the connection handle: the inner handles are closed
// in every round while the session stays open, and the server must still count one connection.
TEST_F(WininetTest, RequestsOnOneSessionReuseTheConnection) {
  server_.Handle("/file", Answer::File(PatternBytes(20000)));
  Handle session(InternetOpenW(kAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  for (int i = 0; i < 3; ++i) {
    Handle connection(InternetConnectW(session.get(), u"127.0.0.1", server_.Port(), nullptr, nullptr,
                                       INTERNET_SERVICE_HTTP, kSourceFlags, 0));
    Handle request(
        HttpOpenRequestW(connection.get(), u"GET", u"/file", nullptr, u"", nullptr, kSourceFlags, 0));
    ASSERT_TRUE(HttpSendRequestW(request.get(), nullptr, 0, nullptr, 0));
    std::string body;
    // The body is read to its end because an HTTP/1.1 connection can carry the next request only
    // once the previous response is complete.
    ASSERT_TRUE(ReadAll(request.get(), 8192, &body));
  }
  EXPECT_EQ(server_.ConnectionCount(), 1);
}

// Bytes arrive 50 ms apart, so the query often finds nothing buffered. It must then wait and not
// answer 0, since 0 is reserved for the end.
TEST_F(WininetTest, QueryDataAvailableWaitsForDataAndTheEnd) {
  server_.Handle("/drip", Answer::LengthHead(3).Drip("abc", 50));
  Exchange exchange = Get("/drip");
  HINTERNET request = exchange.request.get();
  std::string body;
  // The limit keeps a client that never reports the end from looping forever. A correct run takes
  // four rounds: one for each of the three letters and one for the end.
  for (int guard = 0; guard < 100; ++guard) {
    DWORD available = 0;
    ASSERT_TRUE(InternetQueryDataAvailable(request, &available, 0, 0));
    char buffer[8];
    DWORD got = 0;
    // Takes a single byte, so that each round needs a query of its own. The read also follows a
    // query of 0, to show that both calls agree on the end.
    ASSERT_TRUE(InternetReadFile(request, buffer, 1, &got));
    if (available == 0) {
      EXPECT_EQ(got, 0u);  // only at the end
      break;
    }
    body.append(buffer, got);
  }
  EXPECT_EQ(body, "abc");
}

// Handles form a chain from session to connection to request, and each call accepts only its own
// level. A live handle of the wrong level and a dead handle give different errors.
TEST_F(WininetTest, HandleTypesAreChecked) {
  server_.Handle("/file", Answer::File("x"));
  Exchange exchange = Get("/file");
  DWORD got = 0;
  char buffer[4];
  EXPECT_FALSE(InternetReadFile(exchange.session.get(), buffer, sizeof(buffer), &got));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  EXPECT_EQ(InternetConnectW(exchange.request.get(), u"127.0.0.1", 80, nullptr, nullptr,
                             INTERNET_SERVICE_HTTP, 0, 0),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  EXPECT_EQ(HttpOpenRequestW(exchange.session.get(), u"GET", u"/", nullptr, nullptr, nullptr, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  EXPECT_FALSE(HttpSendRequestW(exchange.connection.get(), nullptr, 0, nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  // A closed handle, and one that never existed.
  HINTERNET request = exchange.request.release();
  // The handle was released from its owner first, so the destructor will not close it again. The
  // value is kept on purpose, to show that a stale one is refused by every later call.
  EXPECT_TRUE(InternetCloseHandle(request));
  EXPECT_FALSE(InternetReadFile(request, buffer, sizeof(buffer), &got));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(InternetCloseHandle(request));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(InternetCloseHandle(reinterpret_cast<HINTERNET>(0x1234)));
  // Null and made-up values are refused in the same way as a closed handle, so a caller that
  // closes twice gets an error and no crash.
  EXPECT_FALSE(InternetCloseHandle(nullptr));
}

// Closing a parent invalidates its descendants, so code that still holds a child handle must
// expect it to fail.
TEST_F(WininetTest, ClosingTheSessionClosesWhatWasOpenedOnIt) {
  server_.Handle("/file", Answer::File("x"));
  Exchange exchange = Get("/file");
  // Both are released from their owners beforehand, because closing the session ends them and the
  // destructors would otherwise close them a second time.
  HINTERNET connection = exchange.connection.release();
  HINTERNET request = exchange.request.release();
  exchange.session.Reset();
  char buffer[4];
  DWORD got = 0;
  EXPECT_FALSE(InternetReadFile(request, buffer, sizeof(buffer), &got));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // Fails because the handle went with its session; there is nothing left to free.
  EXPECT_FALSE(InternetCloseHandle(connection));
}

TEST_F(WininetTest, OptionsAreChecked) {
  Handle session(InternetOpenW(kAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  DWORD value = 1000;
  EXPECT_TRUE(InternetSetOptionW(session.get(), INTERNET_OPTION_CONNECT_TIMEOUT, &value, sizeof(value)));
  // The value itself is fine; only the stated length of 2 is wrong, where the option takes a
  // four-byte DWORD.
  EXPECT_FALSE(InternetSetOptionW(session.get(), INTERNET_OPTION_CONNECT_TIMEOUT, &value, 2));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_BAD_OPTION_LENGTH);
  EXPECT_FALSE(InternetSetOptionW(session.get(), 0xFFFF, &value, sizeof(value)));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INVALID_OPTION);
  EXPECT_FALSE(InternetSetOptionW(nullptr, INTERNET_OPTION_CONNECT_TIMEOUT, &value, sizeof(value)));
  // 77 is no known access type, so no session is created and the result is null.
  EXPECT_EQ(InternetOpenW(kAgent, 77, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// A line break inside a name or header would end the line early and turn the rest into a header of
// its own. Such text is refused before anything is sent, at whichever call receives it.
TEST_F(WininetTest, ControlCharactersInRequestsAreRefused) {
  server_.Handle("/file", Answer::File("x"));
  Handle session(InternetOpenW(kAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  Handle connection(InternetConnectW(session.get(), u"127.0.0.1", server_.Port(), nullptr, nullptr,
                                     INTERNET_SERVICE_HTTP, 0, 0));
  // Covers the pair of line ends, each of them alone, a low control character and 0x7F, which lies
  // above the printable range and is missed by a check for values below a space.
  for (const char16_t* object : {u"/a\r\nX-Injected: 1", u"/a\nb", u"/a\rb", u"/\x01", u"/a\x7f"}) {
    EXPECT_EQ(HttpOpenRequestW(connection.get(), u"GET", object, nullptr, nullptr, nullptr, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_INVALID_URL);
  }
  EXPECT_EQ(InternetConnectW(session.get(), u"127.0.0.1\r\nX: y", 80, nullptr, nullptr, INTERNET_SERVICE_HTTP,
                             0, 0),
            nullptr);
  Handle request(HttpOpenRequestW(connection.get(), u"GET", u"/file", nullptr, nullptr, nullptr, 0, 0));
  // A carriage return without its line feed is refused too, while the proper pair separates two
  // headers further down.
  const char16_t* bad_headers = u"X-A: 1\rX-Injected: 2";
  // A length of -1 means that the headers end at their terminator.
  EXPECT_FALSE(HttpSendRequestW(request.get(), bad_headers, static_cast<DWORD>(-1), nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  const char16_t* good_headers = u"X-A: 1\r\nX-B: 2\r\n";
  // The refused headers leave the request usable: the same handle is sent again and succeeds.
  EXPECT_TRUE(HttpSendRequestW(request.get(), good_headers, static_cast<DWORD>(-1), nullptr, 0));
  auto requests = server_.RequestsFor("/file");
  // A single request shows that the refused send never reached the server.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("X-A"), "1");
  EXPECT_EQ(requests[0].Header("X-B"), "2");
  EXPECT_FALSE(requests[0].HasHeader("X-Injected"));
}

// The name given is plain text; on the wire it must be valid in a request line, which a space or a
// non-ASCII letter is not.
TEST_F(WininetTest, ObjectNamesAreEncodedForTheWire) {
  // Registered in decoded form as UTF-8 bytes, while the target compared below is the encoded text
  // as received.
  server_.Handle("/a b/caf\xC3\xA9", Answer::File("x"));
  server_.Handle("/", Answer::File("root"));
  Handle session(InternetOpenW(kAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  Handle connection(InternetConnectW(session.get(), u"127.0.0.1", server_.Port(), nullptr, nullptr,
                                     INTERNET_SERVICE_HTTP, 0, 0));
  // A space becomes %20, and the accented letter becomes its two UTF-8 bytes, %C3%A9. An empty or
  // null name means the root. A missing leading slash is added, but "x/../y" keeps its dots: the
  // path is not shortened.
  struct Case {
    const char16_t* object;
    const char* target;
  } cases[] = {{u"/a b/caf\u00e9", "/a%20b/caf%C3%A9"}, {u"", "/"}, {nullptr, "/"}, {u"x/../y", "/x/../y"}};
  for (const Case& c : cases) {
    Handle request(HttpOpenRequestW(connection.get(), u"GET", c.object, nullptr, nullptr, nullptr, 0, 0));
    ASSERT_TRUE(HttpSendRequestW(request.get(), nullptr, 0, nullptr, 0));
    // The last recorded request belongs to the send just made, as the cases run one at a time.
    EXPECT_EQ(server_.Requests().back().target, c.target);
  }
}

}  // namespace
