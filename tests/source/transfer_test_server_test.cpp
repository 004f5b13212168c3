// The test server read off the wire: its range answers, a route's answers in turn, and
// the steps of an answer played in order. The tests of the filter trust them to be
// exactly what they claim, so a server that spliced or framed wrongly could not pass a
// broken filter.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/http_test_server.h"

namespace test_support {
namespace {

struct Wire {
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
Wire Exchange(std::uint16_t port, const std::string& path, const std::string& fields) {
  Wire answer;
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
  RangedFile::Reply reply;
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
      {"OpenRange", RangedFile::Reply::kPartial, "Range: bytes=20000-\r\n", "HTTP/1.1 206 Partial Content",
       "bytes 20000-49999/50000", 20000, kSize, "\"v1\""},
      {"ClosedRange", RangedFile::Reply::kPartial, "Range: bytes=10-19\r\n", "HTTP/1.1 206 Partial Content",
       "bytes 10-19/50000", 10, 20, "\"v1\""},
      {"IfRangeSameETag", RangedFile::Reply::kPartial, "Range: bytes=100-\r\nIf-Range: \"v1\"\r\n",
       "HTTP/1.1 206 Partial Content", "bytes 100-49999/50000", 100, kSize, "\"v1\""},
      {"IfRangeSameDate", RangedFile::Reply::kPartial,
       std::string("Range: bytes=100-\r\nIf-Range: ") + kDate + "\r\n", "HTTP/1.1 206 Partial Content",
       "bytes 100-49999/50000", 100, kSize, "\"v1\""},
      {"IfRangeOtherETag", RangedFile::Reply::kPartial, "Range: bytes=100-\r\nIf-Range: \"v0\"\r\n",
       "HTTP/1.1 200 OK", "(none)", 0, kSize, "\"v1\""},
      {"IfRangeWeakETag", RangedFile::Reply::kPartial, "Range: bytes=100-\r\nIf-Range: W/\"v1\"\r\n",
       "HTTP/1.1 200 OK", "(none)", 0, kSize, "\"v1\""},
      {"PastTheEnd", RangedFile::Reply::kPartial, "Range: bytes=50000-\r\n",
       "HTTP/1.1 416 Range Not Satisfiable", "bytes */50000", 0, 0, "\"v1\""},
      {"NoRange", RangedFile::Reply::kPartial, "", "HTTP/1.1 200 OK", "(none)", 0, kSize, "\"v1\""},
      {"IgnoresRanges", RangedFile::Reply::kWhole, "Range: bytes=20000-\r\n", "HTTP/1.1 200 OK", "(none)", 0,
       kSize, "\"v1\""},
      {"OtherValidator", RangedFile::Reply::kOtherValidator, "Range: bytes=20000-\r\n",
       "HTTP/1.1 206 Partial Content", "bytes 20000-49999/50000", 20000, kSize, "\"other\""},
      {"OtherStart", RangedFile::Reply::kOtherStart, "Range: bytes=20000-\r\n",
       "HTTP/1.1 206 Partial Content", "bytes 19000-49999/50000", 19000, kSize, "\"v1\""},
      {"OtherTotal", RangedFile::Reply::kOtherTotal, "Range: bytes=20000-\r\n",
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
  RangedFile ranged{file};
  ranged.last_modified = kDate;
  ranged.reply = c.reply;
  server.Handle("/f", Answer::Part(ranged));
  Wire answer = Exchange(server.Port(), "/f", c.fields);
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
  const RangedFile ranged{file};
  // The route's answers in turn: cut, whole, cut, and whole from then on.
  server.Handle("/f", Route(Answer().PartHead(ranged).PartBytes(3000).Close())
                          .Then(Answer::Part(ranged))
                          .Then(Answer().PartHead(ranged).PartBytes(500).Close())
                          .Then(Answer::Part(ranged)));
  EXPECT_TRUE(Exchange(server.Port(), "/f", "").body == file.substr(0, 3000));
  EXPECT_TRUE(Exchange(server.Port(), "/f", "").body == file);
  // Counted in the answer's own bytes: a resumed answer is cut 500 bytes after its start.
  Wire resumed = Exchange(server.Port(), "/f", "Range: bytes=3000-\r\n");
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
    Answer answer;
    std::string wire;  // the whole body on the wire, to the close
  } const cases[] = {
      {"NoLastChunk", Answer::ChunkedHead().Chunks(file, {1000}).Close(),
       first + Chunk(file.substr(1000, 1000)) + Chunk(file.substr(2000))},
      {"BadSize",
       Answer::ChunkedHead().Chunks(file.substr(0, 1000), {1000}).Bytes("zz\r\nnot a chunk\r\n").Close(),
       first + "zz\r\nnot a chunk\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer server;
    ASSERT_TRUE(server.Ok());
    server.Handle("/c", c.answer);
    Wire answer = Exchange(server.Port(), "/c", "");
    EXPECT_EQ(answer.Field("Transfer-Encoding"), "chunked");
    EXPECT_TRUE(answer.body == c.wire) << answer.body.size() << " bytes";
  }
}

// How the server left the connection once its bytes were in.
enum class Left { kClosed, kReset, kOpen };

// One request (kept alive, no "Connection: close") on a new connection, and what came
// back: at most `limit` bytes, and how the connection stood 300 ms after the last of them.
std::pair<std::string, Left> Receive(std::uint16_t port, const std::string& fields, std::size_t limit) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    if (fd >= 0) close(fd);
    return {"", Left::kClosed};
  }
  std::string request = "GET /s HTTP/1.1\r\nHost: x\r\n" + fields + "\r\n";
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string received;
  Left left = Left::kOpen;
  char buffer[4096];
  while (received.size() < limit) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 300) <= 0) break;
    ssize_t got = recv(fd, buffer, std::min(sizeof(buffer), limit - received.size()), 0);
    if (got <= 0) {
      left = got == 0 ? Left::kClosed : Left::kReset;
      break;
    }
    received.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return {received, left};
}

struct StepCase {
  const char* name;
  Answer answer;
  std::string fields;            // of the request, each ending in CRLF
  std::string wire;              // all the server sends, head included
  Left left;                     // how it leaves the connection
  std::size_t limit = SIZE_MAX;  // read no more than this (an answer without end)
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

std::vector<StepCase> StepCases() {
  const std::string file = PatternBytes(100, 24);
  RangedFile ranged{file};
  ranged.etag.clear();
  ranged.accept_ranges.clear();
  return {
      {"HeadFieldsInOrder", Answer().Head("HTTP/1.1 200 OK", {{"B", "1"}, {"A", "2"}}).Close(), "",
       "HTTP/1.1 200 OK\r\nB: 1\r\nA: 2\r\n\r\n", Left::kClosed},
      {"ChunksCycledTheLastWhatIsLeft", Answer().Chunks("abcdefghij", {3, 1}).LastChunk().Close(), "",
       "3\r\nabc\r\n1\r\nd\r\n3\r\nefg\r\n1\r\nh\r\n2\r\nij\r\n0\r\n\r\n", Left::kClosed},
      {"OneChunkWithoutSizes", Answer().Chunks("abc").Close(), "", "3\r\nabc\r\n", Left::kClosed},
      {"DripsPausesAndBytesInOrder", Answer().Drip("abcde", 1, 2).Pause(10).Bytes("f").Close(), "", "abcdef",
       Left::kClosed},
      {"RepeatsUntilTheClientGoes", Answer().Bytes("x").Repeat("yz"), "", "xyzyzyzyzyz", Left::kOpen, 11},
      {"ResetAfterItsBytes", Answer().Bytes("partial").Reset(), "", "partial", Left::kReset},
      {"StallKeepsItOpen", Answer().Bytes("wait").Stall(), "", "wait", Left::kOpen},
      {"NoEndingKeepsItForTheNextRequest", Answer().Bytes("kept"), "", "kept", Left::kOpen},
      {"PartBytesGoOnWhereTheLastStopped",
       Answer().PartHead(ranged).PartBytes(3).Pause(5).PartBytes(4).Close(), "Range: bytes=10-\r\n",
       "HTTP/1.1 206 Partial Content\r\nContent-Type: application/octet-stream\r\nContent-Range: bytes "
       "10-99/100\r\nContent-Length: 90\r\n\r\n" +
           file.substr(10, 7),
       Left::kClosed},
  };
}

class AnswerStepTest : public ::testing::TestWithParam<StepCase> {};

TEST_P(AnswerStepTest, PutsExactlyItsBytesOnTheWireInOrder) {
  const StepCase& c = GetParam();
  HttpTestServer server;
  ASSERT_TRUE(server.Ok());
  server.Handle("/s", c.answer);
  auto [wire, left] = Receive(server.Port(), c.fields, c.limit == SIZE_MAX ? c.wire.size() + 1 : c.limit);
  if (c.left == Left::kReset) {
    // A reset may overtake bytes the client had not read yet.
    EXPECT_TRUE(c.wire.compare(0, wire.size(), wire) == 0) << wire;
  } else {
    EXPECT_EQ(wire, c.wire);
  }
  EXPECT_EQ(static_cast<int>(left), static_cast<int>(c.left));
}

INSTANTIATE_TEST_SUITE_P(Steps, AnswerStepTest, ::testing::ValuesIn(StepCases()),
                         [](const ::testing::TestParamInfo<StepCase>& info) { return info.param.name; });

}  // namespace
}  // namespace test_support
