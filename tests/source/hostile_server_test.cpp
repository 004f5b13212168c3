// The internet source filter against servers that misbehave: broken heads and framing,
// lying lengths, resets, redirect loops, challenges it cannot answer, and servers that
// never finish. Whatever the server does, Load answers, the downstream pin sees a
// prefix of the body or nothing (never other bytes), Stop and the release return at
// once, and the filter gives back its threads and objects.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/hostile_fixture.h"

namespace test_support {
namespace {

// What the downstream pin may receive.
enum class Delivery {
  kNothing,  // no byte at all
  kPrefix,   // a prefix of the body (possibly empty)
  kExactly,  // exactly the body
};

// The cases fill these fields by position, so a new field or a changed order has to be followed in
// each row of Cases.
struct HostileCase {
  const char* name;
  Route route;
  HRESULT load;       // what Load answers
  Delivery delivery;  // what reaches the downstream pin
  std::string body;   // the bytes the delivery is compared with
  bool ends;          // the stream ends by itself; otherwise it stalls until Stop
  bool credentials;   // the host gives a user name and password first
};

// The case's name, in test names and failure messages.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

// The fields must each end with their own CR LF. The one added last then forms the empty line that
// closes the head: "Content-Length: 5\r\n" becomes the status line, that field and a blank line.
std::string Head(const std::string& status_line, const std::string& fields) {
  return status_line + "\r\n" + fields + "\r\n";
}

std::string Body(std::size_t size) { return PatternBytes(size, 9); }

// Many header fields that together pass 1 MiB.
std::string ManyFields() {
  // The loop stops once the text has passed 1048576 + 4096 bytes. At roughly 1016 bytes a field
  // that takes over a thousand fields, none of them large by itself, in contrast to
  // OneFieldOverOneMiB.
  std::string fields;
  for (int i = 0; fields.size() < (1u << 20) + 4096; ++i) {
    fields += "X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'f') + "\r\n";
  }
  return fields;
}

// The page is exactly the 12 bytes announced, so the challenge is the only thing wrong with this
// answer. An empty challenge leaves a WWW-Authenticate field without a scheme.
Answer Unauthorized(const std::string& challenge) {
  return Answer().Bytes(
      Head("HTTP/1.1 401 Unauthorized", "WWW-Authenticate: " + challenge + "\r\nContent-Length: 12\r\n") +
      "denied page!");
}

// The load column follows where the damage lies. A head that cannot be used makes Load fail and
// nothing is delivered, while damage in the body comes after Load has answered S_OK and shows only
// as a short or empty stream. Chunk sizes are hexadecimal: "4000" promises 16384 bytes, of which
// 9000 are sent. In ChunkWithoutItsLineEnd, XY stands where the CR LF belongs, so "hello" may
// arrive but XY must not. ContentLengthShorter sends 100000 bytes after announcing 10000, and the
// surplus must be dropped.
std::vector<HostileCase> Cases() {
  const std::string body = Body(100000);
  const std::string ok = "HTTP/1.1 200 OK";
  std::vector<HostileCase> cases = {
      {"HeadersOverOneMiB",
       Answer().Bytes(Head(ok, ManyFields() + "Content-Length: 5\r\n") + "hello").Close(), E_FAIL,
       Delivery::kNothing, "", true, false},
      {"OneFieldOverOneMiB",
       Answer()
           .Bytes(Head(ok, "X-Huge: " + std::string(1100000, 'h') + "\r\nContent-Length: 5\r\n") + "hello")
           .Close(),
       E_FAIL, Delivery::kNothing, "", true, false},
      {"ContentLengthLongerThenClose",
       Answer().Bytes(Head(ok, "Content-Length: 100000\r\n") + body.substr(0, 20000)).Close(), S_OK,
       Delivery::kPrefix, body, true, false},
      {"ContentLengthLongerThenSilence",
       Answer().Bytes(Head(ok, "Content-Length: 100000\r\n") + body.substr(0, 20000)).Stall(), S_OK,
       Delivery::kPrefix, body, false, false},
      {"ContentLengthShorter", Answer().Bytes(Head(ok, "Content-Length: 10000\r\n") + body).Stall(), S_OK,
       Delivery::kExactly, body.substr(0, 10000), true, false},
      {"ContentLengthNotANumber", Answer().Bytes(Head(ok, "Content-Length: lots\r\n") + body).Close(), E_FAIL,
       Delivery::kNothing, "", true, false},
      {"ContentLengthNegative", Answer().Bytes(Head(ok, "Content-Length: -5\r\n") + body).Close(), E_FAIL,
       Delivery::kNothing, "", true, false},
      {"ContentLengthOverflows",
       Answer().Bytes(Head(ok, "Content-Length: 99999999999999999999999\r\n") + body).Close(), S_OK,
       Delivery::kPrefix, body, true, false},
      {"ChunkSizeNotHex",
       Answer().Bytes(Head(ok, "Transfer-Encoding: chunked\r\n") + "zz\r\nhello\r\n0\r\n\r\n").Close(), S_OK,
       Delivery::kNothing, "", true, false},
      {"ChunkSizeNegative",
       Answer().Bytes(Head(ok, "Transfer-Encoding: chunked\r\n") + "-5\r\nhello\r\n0\r\n\r\n").Close(), S_OK,
       Delivery::kNothing, "", true, false},
      {"ChunkSizeOverflows",
       Answer()
           .Bytes(Head(ok, "Transfer-Encoding: chunked\r\n") + "FFFFFFFFFFFFFFFFFFFF\r\nhello\r\n")
           .Close(),
       S_OK, Delivery::kNothing, "", true, false},
      {"ChunkWithoutItsLineEnd",
       Answer()
           .Bytes(Head(ok, "Transfer-Encoding: chunked\r\n") + "5\r\nhelloXY5\r\nworld\r\n0\r\n\r\n")
           .Close(),
       S_OK, Delivery::kPrefix, "helloworld", true, false},
      {"ChunkLongerThanSentThenClose",
       Answer().Bytes(Head(ok, "Transfer-Encoding: chunked\r\n") + "4000\r\n" + body.substr(0, 9000)).Close(),
       S_OK, Delivery::kPrefix, body, true, false},
      {"ChunkThatNeverEnds",
       Answer().Bytes(Head(ok, "Transfer-Encoding: chunked\r\n") + "4000\r\n" + body.substr(0, 9000)).Stall(),
       S_OK, Delivery::kPrefix, body, false, false},
      {"ResetBeforeTheBody", Answer().Bytes(Head(ok, "Content-Length: 100000\r\n")).Reset(), S_OK,
       Delivery::kNothing, "", true, false},
      {"ResetBeforeTheHeadEnds", Answer().Bytes("HTTP/1.1 200 OK\r\nContent-Le").Reset(), E_FAIL,
       Delivery::kNothing, "", true, false},
      {"ClosedWithoutAnswer", Answer().Bytes("").Close(), E_FAIL, Delivery::kNothing, "", true, false},
      {"NotHttp", Answer().Bytes("SSH-2.0-OpenSSH_9.2\r\n" + body.substr(0, 100)).Close(), E_FAIL,
       Delivery::kNothing, "", true, false},
      {"StatusCodeNotANumber",
       Answer().Bytes(Head("HTTP/1.1 2OO OK", "Content-Length: 5\r\n") + "hello").Close(), E_FAIL,
       Delivery::kNothing, "", true, false},
      {"RedirectLoop", Answer::Redirect(302, "/h"), E_FAIL, Delivery::kNothing, "", true, false},
      {"RedirectWithoutLocation",
       Answer().Bytes(Head("HTTP/1.1 302 Found", "Content-Length: 5\r\n") + "moved"), E_FAIL,
       Delivery::kNothing, "", true, false},
      {"RedirectToFtp", Answer::Redirect(302, "ftp://127.0.0.1:1/file"), E_FAIL, Delivery::kNothing, "", true,
       false},
      {"RedirectToAFile", Answer::Redirect(301, "file:///etc/passwd"), E_FAIL, Delivery::kNothing, "", true,
       false},
      {"RedirectToGarbage", Answer::Redirect(302, "\x01\x02::not a url"), E_FAIL, Delivery::kNothing, "",
       true, false},
      {"ChallengeForNegotiate", Unauthorized("Negotiate"), E_FAIL, Delivery::kNothing, "", true, false},
      {"ChallengeForNegotiateWithCredentials", Unauthorized("Negotiate"), E_FAIL, Delivery::kNothing, "",
       true, true},
      {"ChallengeForAnUnknownScheme", Unauthorized("Frobnicate realm=\"x\""), E_FAIL, Delivery::kNothing, "",
       true, true},
      {"ChallengeWithoutScheme", Unauthorized(""), E_FAIL, Delivery::kNothing, "", true, true},
      {"BodyResetMidSample", Answer::LengthHead(body.size()).Bytes(body.substr(0, 12000)).Reset(), S_OK,
       Delivery::kPrefix, body, true, false},
  };
  return cases;
}

class HostileServerTest : public HostileFixture, public ::testing::WithParamInterface<HostileCase> {};

// The filter is connected and run even when Load has failed, because the graph may do so too: the
// stream must then end by itself without a byte. Rows that are not to end must have delivered
// something and still be waiting when Stop comes.
TEST_P(HostileServerTest, LoadAnswersAndOnlyBodyBytesReachThePin) {
  const HostileCase& c = GetParam();
  server_.Handle("/h", c.route);
  // The credentials have to be in place before Load, which is where the challenge is answered.
  if (c.credentials) {
    ASSERT_EQ(info_->SetUserName(WSTR("user")), S_OK);
    ASSERT_EQ(info_->SetPassword(WSTR("secret")), S_OK);
  }
  double load_ms = 0;
  EXPECT_EQ(TimedLoad(server_.Url("/h"), &load_ms), c.load);
  EXPECT_LT(load_ms, kHangMs);
  ASSERT_EQ(Connect(), S_OK);
  ASSERT_EQ(Run(), S_OK);
  if (c.ends) {
    EXPECT_TRUE(capture_->WaitForEndOfStream(5000)) << "the stream did not end";
  } else {
    // Let the worker take what there is and block in its next read.
    EXPECT_TRUE(capture_->WaitForBytes(1, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The server is silent but still connected, so an end of stream now would pass off a cut body
    // as complete.
    EXPECT_EQ(capture_->EndOfStreamCount(), 0);
  }
  // Stopping comes before the checks, so that the captured bytes no longer grow while they are
  // compared. For a stalled row this is also the real trial, since the worker is blocked in a
  // read.
  double stop_ms = TimedStop();

  std::string got = capture_->Bytes();
  EXPECT_TRUE(capture_->PositionsTile());
  switch (c.delivery) {
    case Delivery::kNothing:
      EXPECT_EQ(got.size(), 0u);
      break;
    case Delivery::kPrefix:
      // How much arrives depends on timing, so any length up to the whole body passes. With 20000
      // of 100000 bytes sent, 0 or 12288 would both do, provided that the bytes match from the
      // start.
      ASSERT_LE(got.size(), c.body.size());
      EXPECT_TRUE(c.body.compare(0, got.size(), got) == 0) << "bytes that are not the body's";
      break;
    case Delivery::kExactly:
      // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not thousands of
      // binary bytes.
      EXPECT_TRUE(got == c.body) << got.size() << " bytes instead of " << c.body.size();
      break;
  }
  // A row that ends has one by now and a stalled one may have none, but a second would break the
  // streaming rules for the downstream pin.
  EXPECT_LE(capture_->EndOfStreamCount(), 1);
  // The release comes last, as the filter is given up there. Its time is recorded with those of
  // Load and Stop.
  Record(c.name, load_ms, stop_ms, TimedRelease());
}

INSTANTIATE_TEST_SUITE_P(Servers, HostileServerTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                           return std::string(info.param.name);
                         });

// Servers that keep Load waiting for a head. The wait ends when the server hangs up away
// (here) or at the receive time-out (the slow test below).
struct SilentCase {
  const char* name;
  Route route;
};

// The case's name, in test names and failure messages.
void PrintTo(const SilentCase& c, std::ostream* os) { *os << c.name; }

// None of these servers ever completes a final head. The first two fall silent, the next two keep
// sending parts of a head without its end, and the last sends whole heads, but 100 is an interim
// status and the client has to go on waiting for the real one. Constant traffic must not be taken
// for an answer.
std::vector<SilentCase> SilentCases() {
  return {
      {"AcceptsAndNeverAnswers", Answer().Stall()},
      {"HeadStopsHalfway", Answer().Bytes("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n").Stall()},
      {"StatusLineNeverEnds", Answer().Drip("HTTP/1.1 200 OK", 20).Repeat("K", 20)},
      {"HeaderBlockNeverEnds", Answer().Drip("HTTP/1.1 200 OK\r\n", 1).Repeat("X-More: yes\r\n", 1)},
      {"InterimAnswersForever", Answer().Repeat("HTTP/1.1 100 Continue\r\n\r\n", 1)},
  };
}

class SilentServerTest : public HostileFixture, public ::testing::WithParamInterface<SilentCase> {};

// Load blocks the calling thread, so the hang-up must come from a second one. Afterwards the
// filter is run as after any failed Load and must end its stream without data.
TEST_P(SilentServerTest, LoadWaitsForTheHeadAndFailsWhenTheServerHangsUp) {
  server_.Handle("/h", GetParam().route);
  using Clock = std::chrono::steady_clock;
  // The clock starts before the helper thread does, so the measured time includes the 300 ms that
  // the server stays connected.
  auto start = Clock::now();
  std::thread server_goes([this] {
    // Gives Load time to connect and begin waiting, so that the connection is dropped under a read
    // in progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    server_.DropConnections();
  });
  HRESULT hr = Load(server_.Url("/h"));
  double load_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  // Joined before any check, since an ASSERT that left the function with the thread still joinable
  // would end the program.
  server_goes.join();
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_LT(load_ms, kHangMs);
  ASSERT_EQ(Connect(), S_OK);
  ASSERT_EQ(Run(), S_OK);
  EXPECT_TRUE(capture_->WaitForEndOfStream(5000));
  double stop_ms = TimedStop();
  // The bytes of the unfinished head must not turn up as body data.
  EXPECT_EQ(capture_->Bytes(), "");
  Record(GetParam().name, load_ms, stop_ms, TimedRelease());
}

INSTANTIATE_TEST_SUITE_P(Servers, SilentServerTest, ::testing::ValuesIn(SilentCases()),
                         [](const ::testing::TestParamInfo<SilentCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace test_support
