// The HTTP client's head collector, fed as libcurl feeds it: which head becomes final
// (interim answers dropped, answers libcurl goes on from held back until their body or
// the end), an ICY head taken off the body, and heads too large or not HTTP refused with
// their own codes.
#include "wininet/head_collector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/wininet.h"

namespace {

using wininet::HeadCollector;
using wininet::ResponseHead;

// One row of HeadFinalTest. The lines go through TakeLine first, then the transfer moves on either
// with body bytes or with its end, and the head must be final by then in both cases.
struct FinalCase {
  const char* name;
  HeadCollector::Follows follows;
  std::vector<std::string> lines;  // header callback lines, in order
  bool body_starts;                // body bytes follow the lines
  // False means the blank line alone does not settle the head: it is held back until BodyStarted
  // or EndTransfer shows that libcurl did not go on to another request.
  bool final_after_lines;          // final once the lines are in
  int final_status;                // the final head's status (once final, with body or end)
};

// GoogleTest finds this by argument-dependent lookup, so a failure prints the row's name instead
// of the raw bytes of the struct.
void PrintTo(const FinalCase& c, std::ostream* os) { *os << c.name; }

class HeadFinalTest : public ::testing::TestWithParam<FinalCase> {};

// Final is checked at two moments: right after the last line, where rows differ, and after the
// body or end, where every row must have a final head with the expected status.
TEST_P(HeadFinalTest, TheFinalHeadIsTheOneLibcurlDoesNotGoOnFrom) {
  const FinalCase& c = GetParam();
  HeadCollector head;
  head.Reset(c.follows);
  head.StartAttempt("http://h/a");
  // One line goes in per call with its line end kept. A refused line stops the test, since the
  // checks below mean nothing for half a head.
  for (const std::string& line : c.lines) ASSERT_EQ(head.TakeLine(line.data(), line.size()), ERROR_SUCCESS);
  EXPECT_EQ(head.final(), c.final_after_lines);
  if (c.body_starts) {
    head.BodyStarted();
  } else {
    // With no body, the end of the transfer has to release a held head, and EndTransfer must
    // report success also when the head was final already.
    EXPECT_TRUE(head.EndTransfer());
  }
  int status = 0;
  EXPECT_TRUE(head.Final([&](const ResponseHead& h) { status = h.status(); }));
  EXPECT_EQ(status, c.final_status);
}

// A default Follows, the {} in the rows below, follows nothing, so the same 302 with a Location is
// final at once there but waits with these flags.
HeadCollector::Follows AllFollowed() {
  HeadCollector::Follows follows;
  follows.redirects = follows.server_auth = follows.proxy_auth = true;
  return follows;
}

// A head waits only when libcurl could go on from it. With AllFollowed, a 302 with Location is not
// final after its blank line, and EndTransfer then makes it final; without Location there is
// nowhere to go, so it is final at once. A 401 waits while server_auth is set, and the start of
// its body settles it. In the interim row the 100 and 103 heads each end in a blank line too, yet
// only the 200 may come out.
INSTANTIATE_TEST_SUITE_P(
    Heads, HeadFinalTest,
    ::testing::Values(
        FinalCase{"Ok", {}, {"HTTP/1.1 200 OK\r\n", "Content-Length: 3\r\n", "\r\n"}, true, true, 200},
        FinalCase{"InterimAnswersAreDropped",
                  {},
                  {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 103 Early Hints\r\n", "Link: </a>\r\n",
                   "\r\n", "HTTP/1.1 200 OK\r\n", "\r\n"},
                  true,
                  true,
                  200},
        FinalCase{"ARedirectFollowedWaitsForItsEnd",
                  AllFollowed(),
                  {"HTTP/1.1 302 Found\r\n", "Location: /b\r\n", "\r\n"},
                  false,
                  false,
                  302},
        FinalCase{"ARedirectNotFollowedIsFinal",
                  {},
                  {"HTTP/1.1 302 Found\r\n", "Location: /b\r\n", "\r\n"},
                  false,
                  true,
                  302},
        FinalCase{"ARedirectWithoutLocationIsFinal",
                  AllFollowed(),
                  {"HTTP/1.1 302 Found\r\n", "\r\n"},
                  false,
                  true,
                  302},
        FinalCase{
            "AChallengeAnsweredWaits", AllFollowed(), {"HTTP/1.1 401 No\r\n", "\r\n"}, true, false, 401},
        FinalCase{
            "AChallengeWithoutCredentialsIsFinal", {}, {"HTTP/1.1 407 No\r\n", "\r\n"}, false, true, 407}),
    [](const ::testing::TestParamInfo<FinalCase>& info) { return std::string(info.param.name); });

TEST(HeadCollectorTest, ANewAttemptForgetsTheOneBefore) {
  HeadCollector head;
  head.Reset(AllFollowed());
  EXPECT_FALSE(head.request_sent());
  head.StartAttempt("http://h/a");
  // The list holds C strings; the loop variable is a std::string so that each has a size to pass
  // on.
  for (std::string line : {"HTTP/1.1 301 Moved\r\n", "Location: /b\r\n", "\r\n"}) {
    ASSERT_EQ(head.TakeLine(line.data(), line.size()), ERROR_SUCCESS);
  }
  head.StartAttempt("http://h/b");
  EXPECT_TRUE(head.request_sent());
  EXPECT_FALSE(head.saw_status());
  EXPECT_EQ(head.AttemptUrl(), "http://h/b");
  // The 301 was complete and held back. If it outlived StartAttempt, a reader could be given the
  // redirect in place of the answer from /b.
  EXPECT_FALSE(head.Final([](const ResponseHead&) {}));
  for (std::string line : {"HTTP/1.1 200 OK\r\n", "X-Where: b\r\n", "\r\n"}) {
    ASSERT_EQ(head.TakeLine(line.data(), line.size()), ERROR_SUCCESS);
  }
  std::string where;
  // The value is copied out inside the callback, so the check below does not depend on how long
  // the head stays valid.
  EXPECT_TRUE(head.Final([&](const ResponseHead& h) { where = *h.Field("X-Where", 0); }));
  EXPECT_EQ(where, "b");
}

TEST(HeadCollectorTest, HeadsAreRefusedWithTheirOwnCodes) {
  HeadCollector head;
  head.Reset({});
  head.StartAttempt("http://h/");
  // A word stands where the numeric status code belongs, so no status can be read from the line.
  const std::string bad = "HTTP/1.1 OK\r\n";
  EXPECT_EQ(head.TakeLine(bad.data(), bad.size()), ERROR_HTTP_INVALID_SERVER_RESPONSE);

  // Interim answers count towards the bound with the final one.
  head.StartAttempt("http://h/");
  const std::string line = "X-Filler: " + std::string(1000, 'f') + "\r\n";
  const std::string status = "HTTP/1.1 200 OK\r\n";
  // A new attempt accepts lines again after the refusal above.
  ASSERT_EQ(head.TakeLine(status.data(), status.size()), ERROR_SUCCESS);
  DWORD error = ERROR_SUCCESS;
  std::size_t taken = status.size();
  // The second condition ends the loop if the limit is never enforced, so that the checks below
  // fail instead of the test hanging.
  while (error == ERROR_SUCCESS && taken < 2 * HeadCollector::kMaxHeadBytes) {
    error = head.TakeLine(line.data(), line.size());
    taken += line.size();
  }
  EXPECT_EQ(error, ERROR_WINHTTP_HEADER_SIZE_OVERFLOW);
  EXPECT_GT(taken, HeadCollector::kMaxHeadBytes);
  // The refused line is counted in taken as well, so the total may pass the limit by one filler
  // line of 1012 bytes; the status line's 17 bytes are further slack.
  EXPECT_LE(taken, HeadCollector::kMaxHeadBytes + line.size() + status.size());
}

struct RawCase {
  const char* name;
  std::vector<std::string> pieces;  // bytes handed over as body, in order
  DWORD error;                      // what the last piece gives
  std::string body;                 // the body bytes after the head, all pieces together
  int status;                       // the final status, 0: not final
};

void PrintTo(const RawCase& c, std::ostream* os) { *os << c.name; }

class RawHeadTest : public ::testing::TestWithParam<RawCase> {};

TEST_P(RawHeadTest, AnIcyHeadIsTakenOffTheBody) {
  const RawCase& c = GetParam();
  HeadCollector head;
  head.Reset({});
  head.StartAttempt("http://h/");
  std::string body;
  DWORD error = ERROR_SUCCESS;
  for (const std::string& piece : c.pieces) {
    // A fresh string for each piece keeps the sum right whether the call appends to it or replaces
    // it.
    std::string after;
    error = head.TakeRawBytes(piece.data(), piece.size(), &after);
    body += after;
    // Stopping here keeps the refusal's code in error for the check below.
    if (error != ERROR_SUCCESS) break;
  }
  EXPECT_EQ(error, c.error);
  EXPECT_EQ(body, c.body);
  int status = 0;
  // The result is ignored because some rows expect no final head; the callback does not run then
  // and status stays 0.
  head.Final([&](const ResponseHead& h) { status = h.status(); });
  EXPECT_EQ(status, c.status);
}

// InPieces cuts at the awkward places: inside the ICY word, inside the value 128, and between the
// CR and LF of the blank line, so only "ab" is body. The two oversized rows differ in shape: one
// head is complete within a single piece but too long, the other has 12 bytes of status line plus
// a full limit of filler and no blank line. Neither may let a byte through as body.
INSTANTIATE_TEST_SUITE_P(
    Answers, RawHeadTest,
    ::testing::Values(
        RawCase{"Whole", {"ICY 200 OK\r\nicy-name: R\r\n\r\nOggS.."}, ERROR_SUCCESS, "OggS..", 200},
        RawCase{
            "InPieces", {"IC", "Y 200 OK\r\nicy-br: 1", "28\r\n", "\r", "\nab"}, ERROR_SUCCESS, "ab", 200},
        RawCase{"BareLineEnds", {"ICY 200 OK\nicy-name: R\n\nxyz"}, ERROR_SUCCESS, "xyz", 200},
        RawCase{"HttpZeroNine", {"<html>hello"}, ERROR_HTTP_INVALID_SERVER_RESPONSE, "", 0},
        RawCase{"TooLargeInOnePiece",
                {"ICY 200 OK\r\nX: " + std::string(HeadCollector::kMaxRawHeadBytes, 'x') + "\r\n\r\nab"},
                ERROR_WINHTTP_HEADER_SIZE_OVERFLOW,
                "",
                0},
        RawCase{"NeverEnding",
                {"ICY 200 OK\r\n", std::string(HeadCollector::kMaxRawHeadBytes, 'x')},
                ERROR_WINHTTP_HEADER_SIZE_OVERFLOW,
                "",
                0}),
    [](const ::testing::TestParamInfo<RawCase>& info) { return std::string(info.param.name); });

}  // namespace
