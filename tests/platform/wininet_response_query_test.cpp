// What a caller learns of a response beyond its body: the fields that make a transfer
// resumable, the whole head, the protocol, the final URL after redirects; and a resumed
// request's Range and If-Range sent as given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/wininet.h"
#include "support/http_test_server.h"
#include "wininet_test_helpers.h"

namespace {

using test_support::Answer;
using test_support::HttpTestServer;
using test_support::PatternBytes;
using test_support::RangedFile;
using test_support::Route;
using namespace wininet_test;

// Compared only as text: the server sends it in Last-Modified and the query must return the same
// characters.
constexpr char kDate[] = "Wed, 21 Oct 2026 07:28:00 GMT";

class WininetResponseQueryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Ok()); }

  // Sends a GET with the given additional headers (none when empty).
  Exchange Get(const std::string& path, const std::u16string& headers = u"",
               const OpenOptions& options = OpenOptions()) {
    Exchange exchange = OpenGet(server_.Url(path), options);
    EXPECT_TRUE(HttpSendRequestW(exchange.request.get(), headers.empty() ? nullptr : headers.c_str(),
                                 headers.empty() ? 0 : static_cast<DWORD>(-1), nullptr, 0))
        << GetLastError();
    return exchange;
  }

  // Returns the request's URL, or the error number as text, so that one string comparison covers
  // both outcomes and a failure shows its cause. The length passed in is in bytes, not characters.
  static std::string Url(HINTERNET request) {
    WCHAR text[512];
    DWORD length = sizeof(text);
    if (!InternetQueryOptionW(request, INTERNET_OPTION_URL, text, &length))
      return "<error " + std::to_string(GetLastError()) + ">";
    return Narrow(std::u16string(text));
  }

  // Like Url, but for a response field: a missing header gives "<error N>", which tests compare
  // with the expected code. On success the length excludes the terminator, so dividing it by the
  // size of a WCHAR gives the characters to keep.
  static std::string Field(HINTERNET request, DWORD level) {
    // Room for a whole head.
    std::vector<WCHAR> text(4096);
    DWORD length = static_cast<DWORD>(text.size() * sizeof(WCHAR));
    if (!HttpQueryInfoW(request, level, text.data(), &length, nullptr))
      return "<error " + std::to_string(GetLastError()) + ">";
    return Narrow(std::u16string(text.data(), length / sizeof(WCHAR)));
  }

  HttpTestServer server_;
};

// The head carries a Content-Length of 10 beside the chunked framing of a 1000-byte body.
// Transfer-Encoding must remain visible, or a reader would stop after ten bytes.
TEST_F(WininetResponseQueryTest, AChunkedAnswerSaysSo) {
  // A reader that counts a body to its Content-Length must know when chunks frame it.
  server_.Handle("/chunked", Answer()
                                 .Head("HTTP/1.1 200 OK", {{"Content-Type", Answer::kOctets},
                                                           {"Content-Length", "10"},
                                                           {"Transfer-Encoding", "chunked"}})
                                 .Chunks(PatternBytes(1000, 5), {300})
                                 .LastChunk());
  Exchange exchange = Get("/chunked");
  EXPECT_EQ(Field(exchange.request.get(), HTTP_QUERY_TRANSFER_ENCODING), "chunked");
  server_.Handle("/plain", Answer::File("abc"));
  Exchange plain = Get("/plain");
  // Without chunked framing the field is absent and the query fails, which is how a caller tells
  // the two apart.
  EXPECT_EQ(Field(plain.request.get(), HTTP_QUERY_TRANSFER_ENCODING),
            "<error " + std::to_string(ERROR_HTTP_HEADER_NOT_FOUND) + ">");
}

// No Range is sent, so the server answers 200 with the whole file, and neither Content-Range nor
// Location may be found.
TEST_F(WininetResponseQueryTest, TheFieldsThatMakeATransferResumable) {
  const std::string bytes = PatternBytes(50000, 4);
  RangedFile file{bytes};
  file.last_modified = kDate;
  server_.Handle("/file", Answer::Part(file));
  Exchange exchange = Get("/file");
  HINTERNET request = exchange.request.get();
  EXPECT_EQ(Field(request, HTTP_QUERY_ETAG), "\"v1\"");  // quotes and all
  EXPECT_EQ(Field(request, HTTP_QUERY_ACCEPT_RANGES), "bytes");
  EXPECT_EQ(Field(request, HTTP_QUERY_LAST_MODIFIED), kDate);
  EXPECT_EQ(Field(request, HTTP_QUERY_VERSION), "HTTP/1.1");
  EXPECT_EQ(Field(request, HTTP_QUERY_CONTENT_RANGE),
            "<error " + std::to_string(ERROR_HTTP_HEADER_NOT_FOUND) + ">");
  EXPECT_EQ(Field(request, HTTP_QUERY_LOCATION),
            "<error " + std::to_string(ERROR_HTTP_HEADER_NOT_FOUND) + ">");
  const std::string head = Field(request, HTTP_QUERY_RAW_HEADERS_CRLF);
  // Searching backwards from position 0 can match only at the start, so this checks a prefix.
  EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << head;
  for (const std::string line :
       {"ETag: \"v1\"\r\n", "Accept-Ranges: bytes\r\n", "Content-Length: 50000\r\n"}) {
    // The line end put in front makes the match begin at a line start, so that the tail of a
    // longer field name cannot satisfy it.
    EXPECT_NE(head.find("\r\n" + line), std::string::npos) << line << " in " << head;
  }
  ASSERT_GE(head.size(), 4u);
  EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n");
  // The first empty line is also the last four characters, so no second one can be hidden earlier,
  // where a parser would take it for the end of the head.
  EXPECT_EQ(head.find("\r\n\r\n"), head.size() - 4) << "one empty line, at the end";
  // The head has no number.
  DWORD number = 0;
  DWORD length = sizeof(number);
  EXPECT_FALSE(HttpQueryInfoW(request, HTTP_QUERY_RAW_HEADERS_CRLF | HTTP_QUERY_FLAG_NUMBER, &number, &length,
                              nullptr));
  // Too small a buffer: the size needed, terminator included.
  WCHAR small[4];
  length = sizeof(small);
  EXPECT_FALSE(HttpQueryInfoW(request, HTTP_QUERY_RAW_HEADERS_CRLF, small, &length, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // The head as narrowed has one char for each WCHAR, so its size plus one for the terminator,
  // times the size of a WCHAR, is the byte count a caller must allocate.
  EXPECT_EQ(length, (head.size() + 1) * sizeof(WCHAR));
}

// From offset 20000 of 50000 bytes there remain 30000, the last at offset 49999. The status, both
// length fields and the body must agree on that.
TEST_F(WininetResponseQueryTest, AResumedRequestSendsItsRangeAsGiven) {
  const std::string bytes = PatternBytes(50000, 5);
  server_.Handle("/file", Answer::Part(RangedFile{bytes}));
  // As the filter resumes: its own flags (the default), the range among the headers.
  Exchange exchange = Get("/file", u"Range: bytes=20000-\r\nIf-Range: \"v1\"\r\n");
  HINTERNET request = exchange.request.get();
  auto requests = server_.RequestsFor("/file");
  // One request only: the range goes out with the first send and is not repeated.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("Range"), "bytes=20000-");
  EXPECT_EQ(requests[0].Header("If-Range"), "\"v1\"");
  EXPECT_EQ(StatusCode(request), 206u);
  EXPECT_EQ(Field(request, HTTP_QUERY_CONTENT_RANGE), "bytes 20000-49999/50000");
  EXPECT_EQ(Field(request, HTTP_QUERY_CONTENT_LENGTH), "30000");
  std::string body;
  ASSERT_TRUE(ReadAll(request, 8192, &body));
  EXPECT_TRUE(body == bytes.substr(20000));
}

// 5000000000 exceeds 4294967295, the largest DWORD. The text form must keep every digit and the
// number form must fail instead of returning a truncated value.
TEST_F(WininetResponseQueryTest, ALengthPastThirtyTwoBitsIsWholeAsText) {
  server_.Handle("/huge",
                 Answer().Bytes("HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\n\r\nhello").Close());
  Exchange exchange = Get("/huge");
  HINTERNET request = exchange.request.get();
  EXPECT_EQ(Field(request, HTTP_QUERY_CONTENT_LENGTH), "5000000000");
  DWORD number = 0;
  DWORD length = sizeof(number);
  EXPECT_FALSE(
      HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &number, &length, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_HTTP_INVALID_HEADER);
  std::string body;
  DWORD error = 0;
  // The server closes after five of the promised bytes. They are delivered first, and then the
  // read fails, so a short body is not taken for a complete one.
  EXPECT_FALSE(ReadAll(request, 8192, &body, nullptr, &error));
  EXPECT_EQ(body, "hello");
  EXPECT_EQ(error, ERROR_INTERNET_CONNECTION_ABORTED);
}

// The status line is queried as HTTP/1.0 even in the raw head, so callers that parse the head need
// no special case for "ICY".
TEST_F(WininetResponseQueryTest, AnIcyResponseIsOfHttp10) {
  server_.Handle("/radio", Answer::Icy("radio"));
  Exchange exchange = Get("/radio");
  EXPECT_EQ(Field(exchange.request.get(), HTTP_QUERY_VERSION), "HTTP/1.0");
  EXPECT_EQ(Field(exchange.request.get(), HTTP_QUERY_RAW_HEADERS_CRLF).rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
}

TEST_F(WininetResponseQueryTest, TheUrlIsTheFinalOne) {
  server_.Handle("/old", Answer::Redirect(302, "/middle"));
  server_.Handle("/middle", Answer::Redirect(301, "/new?x=1"));
  server_.Handle("/new", Answer::File("new body"));
  OpenOptions options;
  options.flags = kPlainGetFlags;
  Exchange exchange = OpenGet(server_.Url("/old"), options);
  HINTERNET request = exchange.request.get();
  // Before the send there is no response, so the option gives the URL asked for; the same query
  // after the send gives the one reached.
  const std::string asked = Url(request);
  EXPECT_NE(asked.find("127.0.0.1"), std::string::npos) << asked;
  EXPECT_EQ(asked.substr(asked.size() - 4), "/old") << asked;
  ASSERT_TRUE(HttpSendRequestW(request, nullptr, 0, nullptr, 0)) << GetLastError();
  // Two redirects were followed, /old to /middle to /new, and the query string of the last
  // Location is kept.
  EXPECT_EQ(Url(request), server_.Url("/new?x=1"));
  // Too small a buffer: the bytes needed with the terminator.
  WCHAR small[8];
  DWORD length = sizeof(small);
  EXPECT_FALSE(InternetQueryOptionW(request, INTERNET_OPTION_URL, small, &length));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(length, (server_.Url("/new?x=1").size() + 1) * sizeof(WCHAR));
  // Sized from the length the failed call returned, so the text and its terminator fit with
  // nothing to spare.
  std::vector<WCHAR> exact(length / sizeof(WCHAR));
  ASSERT_TRUE(InternetQueryOptionW(request, INTERNET_OPTION_URL, exact.data(), &length));
  EXPECT_EQ(length, server_.Url("/new?x=1").size() * sizeof(WCHAR));  // without the terminator
  // Only a request has one.
  length = sizeof(small);
  // The buffer is too small here as well, yet the error must name the handle: its type is checked
  // before the size.
  EXPECT_FALSE(InternetQueryOptionW(exchange.session.get(), INTERNET_OPTION_URL, small, &length));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
}

// Nothing is sent, so example.test is never contacted. A port is left out only when it belongs to
// the scheme in use: 443 disappears with the secure flag but stays in a plain http URL. The
// invalid port number means the scheme's default.
TEST_F(WininetResponseQueryTest, TheUrlLeavesOutTheSchemesOwnPort) {
  Handle session(InternetOpenW(kAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  struct Case {
    INTERNET_PORT port;
    DWORD flags;
    const char* url;
  } cases[] = {
      {INTERNET_INVALID_PORT_NUMBER, 0, "http://example.test/a?b"},
      {80, 0, "http://example.test/a?b"},
      {443, INTERNET_FLAG_SECURE, "https://example.test/a?b"},
      {443, 0, "http://example.test:443/a?b"},
      {8080, 0, "http://example.test:8080/a?b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Handle connection(InternetConnectW(session.get(), u"example.test", c.port, nullptr, nullptr,
                                       INTERNET_SERVICE_HTTP, 0, 0));
    Handle request(
        HttpOpenRequestW(connection.get(), u"GET", u"/a?b", nullptr, nullptr, nullptr, c.flags, 0));
    EXPECT_EQ(Url(request.get()), c.url);  // before the send: the one asked for
  }
}

// With following turned off the 302 is itself the response: Location is readable as sent, relative
// form included, and the URL stays the one asked for.
TEST_F(WininetResponseQueryTest, ARedirectNotFollowedShowsWhereTo) {
  server_.Handle("/old", Answer::Redirect(302, "/new"));
  OpenOptions options;
  options.flags = kPlainGetFlags | INTERNET_FLAG_NO_AUTO_REDIRECT;
  Exchange exchange = Get("/old", u"", options);
  EXPECT_EQ(Field(exchange.request.get(), HTTP_QUERY_LOCATION), "/new");
  EXPECT_EQ(Url(exchange.request.get()), server_.Url("/old"));
}

}  // namespace
