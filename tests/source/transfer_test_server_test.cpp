// The test server's range answers and first-request faults, read off the wire: the
// resume tests trust them to be exactly what they claim, so a server that spliced
// wrongly could not pass a broken filter.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/http_test_server.h"

namespace test_support {
namespace {

struct Answer {
  std::string status_line;
  std::string head;  // the header fields, CRLF-separated
  std::string body;  // everything after the head, to the close

  std::string Field(const std::string& name) const {
    std::size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "(none)";
    at += name.size() + 4;
    return head.substr(at, head.find("\r\n", at) - at);
  }
};

// One request on a new connection ("Connection: close"), and all the server sends back
// (or what it sent within 10 s).
Answer Exchange(std::uint16_t port, const std::string& path, const std::string& fields) {
  Answer answer;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    if (fd >= 0) close(fd);
    return answer;
  }
  std::string request = "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + fields + "\r\n";
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string received;
  char buffer[16384];
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 10000) <= 0) break;
    ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
    if (got <= 0) break;
    received.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  std::size_t line_end = received.find("\r\n");
  std::size_t head_end = received.find("\r\n\r\n");
  if (line_end == std::string::npos || head_end == std::string::npos) return answer;
  answer.status_line = received.substr(0, line_end);
  answer.head = received.substr(line_end, head_end - line_end + 2);
  answer.body = received.substr(head_end + 4);
  return answer;
}

constexpr std::size_t kSize = 50000;
const char kDate[] = "Wed, 21 Oct 2026 07:28:00 GMT";

struct RangeCase {
  const char* name;
  Route::RangeReply reply;
  std::string fields;         // request header fields, each ending in CRLF
  std::string status_line;    // expected
  std::string content_range;  // expected, "(none)" for no field
  std::size_t from;           // the body is the file's bytes [from, to)
  std::size_t to;
  std::string etag;  // expected ETag field
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

const std::vector<RangeCase>& RangeCases() {
  static const std::vector<RangeCase> cases = {
      {"OpenRange", Route::RangeReply::kPartial, "Range: bytes=20000-\r\n", "HTTP/1.1 206 Partial Content",
       "bytes 20000-49999/50000", 20000, kSize, "\"v1\""},
      {"ClosedRange", Route::RangeReply::kPartial, "Range: bytes=10-19\r\n", "HTTP/1.1 206 Partial Content",
       "bytes 10-19/50000", 10, 20, "\"v1\""},
      {"IfRangeSameETag", Route::RangeReply::kPartial, "Range: bytes=100-\r\nIf-Range: \"v1\"\r\n",
       "HTTP/1.1 206 Partial Content", "bytes 100-49999/50000", 100, kSize, "\"v1\""},
      {"IfRangeSameDate", Route::RangeReply::kPartial,
       std::string("Range: bytes=100-\r\nIf-Range: ") + kDate + "\r\n", "HTTP/1.1 206 Partial Content",
       "bytes 100-49999/50000", 100, kSize, "\"v1\""},
      {"IfRangeOtherETag", Route::RangeReply::kPartial, "Range: bytes=100-\r\nIf-Range: \"v0\"\r\n",
       "HTTP/1.1 200 OK", "(none)", 0, kSize, "\"v1\""},
      {"IfRangeWeakETag", Route::RangeReply::kPartial, "Range: bytes=100-\r\nIf-Range: W/\"v1\"\r\n",
       "HTTP/1.1 200 OK", "(none)", 0, kSize, "\"v1\""},
      {"PastTheEnd", Route::RangeReply::kPartial, "Range: bytes=50000-\r\n",
       "HTTP/1.1 416 Range Not Satisfiable", "bytes */50000", 0, 0, "\"v1\""},
      {"NoRange", Route::RangeReply::kPartial, "", "HTTP/1.1 200 OK", "(none)", 0, kSize, "\"v1\""},
      {"IgnoresRanges", Route::RangeReply::kWhole, "Range: bytes=20000-\r\n", "HTTP/1.1 200 OK", "(none)", 0,
       kSize, "\"v1\""},
      {"OtherValidator", Route::RangeReply::kOtherValidator, "Range: bytes=20000-\r\n",
       "HTTP/1.1 206 Partial Content", "bytes 20000-49999/50000", 20000, kSize, "\"other\""},
      {"OtherStart", Route::RangeReply::kOtherStart, "Range: bytes=20000-\r\n",
       "HTTP/1.1 206 Partial Content", "bytes 19000-49999/50000", 19000, kSize, "\"v1\""},
      {"OtherTotal", Route::RangeReply::kOtherTotal, "Range: bytes=20000-\r\n",
       "HTTP/1.1 206 Partial Content", "bytes 20000-49999/51000", 20000, kSize, "\"v1\""},
  };
  return cases;
}

class RangeAnswerTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeAnswerTest, HeadAndBytesAgree) {
  const RangeCase& c = GetParam();
  HttpTestServer server;
  ASSERT_TRUE(server.Ok());
  const std::string file = PatternBytes(kSize, 21);
  Route route = Route::Resumable(file);
  route.last_modified = kDate;
  route.range_reply = c.reply;
  server.Handle("/f", route);
  Answer answer = Exchange(server.Port(), "/f", c.fields);
  EXPECT_EQ(answer.status_line, c.status_line);
  EXPECT_EQ(answer.Field("Content-Range"), c.content_range);
  EXPECT_EQ(answer.Field("Content-Length"), std::to_string(c.to - c.from));
  EXPECT_EQ(answer.Field("ETag"), c.etag);
  EXPECT_EQ(answer.Field("Accept-Ranges"), "bytes");
  EXPECT_TRUE(answer.body == file.substr(c.from, c.to - c.from)) << answer.body.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Ranges, RangeAnswerTest, ::testing::ValuesIn(RangeCases()),
                         [](const ::testing::TestParamInfo<RangeCase>& info) { return info.param.name; });

TEST(FirstRequestFaultTest, OnlyTheListedRequestsAreCutEachAfterItsOwnCount) {
  HttpTestServer server;
  ASSERT_TRUE(server.Ok());
  const std::string file = PatternBytes(kSize, 22);
  Route route = Route::Resumable(file);
  route.breaks = {3000, SIZE_MAX, 500};
  server.Handle("/f", route);
  EXPECT_TRUE(Exchange(server.Port(), "/f", "").body == file.substr(0, 3000));
  EXPECT_TRUE(Exchange(server.Port(), "/f", "").body == file);
  // Counted in the answer's own bytes: a resumed answer is cut 500 bytes after its start.
  Answer resumed = Exchange(server.Port(), "/f", "Range: bytes=3000-\r\n");
  EXPECT_EQ(resumed.Field("Content-Range"), "bytes 3000-49999/50000");
  EXPECT_TRUE(resumed.body == file.substr(3000, 500));
  EXPECT_TRUE(Exchange(server.Port(), "/f", "").body == file);
  EXPECT_EQ(server.RequestsFor("/f").size(), 4u);
}

std::string Chunk(const std::string& bytes) {
  char size_line[32];
  std::snprintf(size_line, sizeof(size_line), "%zx\r\n", bytes.size());
  return size_line + bytes + "\r\n";
}

TEST(ChunkFaultTest, TheFramingBreaksWhereAsked) {
  const std::string file = PatternBytes(3000, 23);
  const std::string first = Chunk(file.substr(0, 1000));
  struct {
    const char* name;
    Route::ChunkFault fault;
    std::string wire;  // the whole body on the wire, to the close
  } const cases[] = {
      {"NoLastChunk", Route::ChunkFault::kNoLastChunk,
       first + Chunk(file.substr(1000, 1000)) + Chunk(file.substr(2000))},
      {"BadSize", Route::ChunkFault::kBadSize, first + "zz\r\nnot a chunk\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer server;
    ASSERT_TRUE(server.Ok());
    Route route = Route::Chunked(file, {1000});
    route.chunk_fault = c.fault;
    route.chunk_fault_after = 1000;
    server.Handle("/c", route);
    Answer answer = Exchange(server.Port(), "/c", "");
    EXPECT_EQ(answer.Field("Transfer-Encoding"), "chunked");
    EXPECT_TRUE(answer.body == c.wire) << answer.body.size() << " bytes";
  }
}

}  // namespace
}  // namespace test_support
