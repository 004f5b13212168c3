// The internet source filter end to end: real HTTP from a server on loopback into a
// downstream pin of the tests' own.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/ogg_page.h"
#include "support/process_resources.h"
#include "support/source_fixture.h"

namespace test_support {
namespace {

constexpr std::size_t kSample = 8192;

struct BodyCase {
  const char* name;
  Route route;
  std::string expected;
};

// The case's name, in test names and failure messages.
void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

std::vector<BodyCase> BodyCases() {
  std::string two_and_a_bit = PatternBytes(2 * kSample + 100, 3);
  std::string large = PatternBytes(3 * 1024 * 1024 + 7, 4);
  std::string odd = PatternBytes(50000, 5);
  return {
      {"Empty", Answer::Empty(), ""},
      {"OneByte", Answer::File("x"), "x"},
      {"ExactlyOneSample", Answer::File(PatternBytes(kSample, 2)), PatternBytes(kSample, 2)},
      {"TwoSamplesAndABit", Answer::File(two_and_a_bit), two_and_a_bit},
      {"Large", Answer::File(large), large},
      {"Chunked", Answer::Chunked(odd, {1, 7, 4096, 10000, 3}), odd},
      {"Icy", Answer::Icy(odd), odd},
  };
}

class BodyTest : public SourceFixture, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(BodyTest, DeliversTheBodyInTiledSamplesThenOneEndOfStream) {
  const BodyCase& c = GetParam();
  server_.Handle("/body", c.route);
  const int fds_before = OpenFdCount();
  Fetch(server_.Url("/body"));
  // The request ended with its body, the filter still loaded: its handles are given
  // back. Only the connection may stay, open for another request of the session: its two
  // ends (the test server's is in this process too).
  EXPECT_LE(OpenFdCount(), fds_before + 2);
  EXPECT_EQ(capture_->Bytes(), c.expected);
  EXPECT_TRUE(capture_->PositionsTile());
  EXPECT_EQ(capture_->EndOfStreamCount(), 1);
  EXPECT_EQ(BytesReceived(), static_cast<LONGLONG>(c.expected.size()));
  // One read per sample, of the whole sample: every sample but the last is full.
  std::vector<CapturedSample> samples = capture_->Samples();
  for (std::size_t i = 0; i + 1 < samples.size(); ++i)
    EXPECT_EQ(samples[i].length, static_cast<LONG>(kSample));
  EXPECT_TRUE(graph_.Events().empty());
}

INSTANTIATE_TEST_SUITE_P(Bodies, BodyTest, ::testing::ValuesIn(BodyCases()),
                         [](const ::testing::TestParamInfo<BodyCase>& info) {
                           return std::string(info.param.name);
                         });

// The last sample's Read leaves the request open for the next Read to close. When that
// Read never comes, the stop closes it: no connection or handle is held by a filter
// whose body has ended.
struct NoReadAfterTheLastCase {
  const char* name;
  HRESULT receive_result;  // the downstream pin's answer to the sample
  int receive_delay_ms;    // how long it holds the sample; Stop comes while it does
};

void PrintTo(const NoReadAfterTheLastCase& c, std::ostream* os) { *os << c.name; }

class NoReadAfterTheLastTest : public SourceFixture,
                               public ::testing::WithParamInterface<NoReadAfterTheLastCase> {};

TEST_P(NoReadAfterTheLastTest, StoppingClosesTheEndedRequest) {
  const NoReadAfterTheLastCase& c = GetParam();
  server_.Handle("/body", Answer::File("x"));
  capture_->SetReceiveResult(c.receive_result);
  capture_->SetReceiveDelay(c.receive_delay_ms);
  const int fds_before = OpenFdCount();
  ASSERT_EQ(Load(server_.Url("/body")), S_OK);
  ASSERT_EQ(Connect(), S_OK);
  ASSERT_EQ(Run(), S_OK);
  if (c.receive_delay_ms > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(c.receive_delay_ms / 3));  // inside Receive
  else
    ASSERT_TRUE(capture_->WaitForBytes(1, 5000));
  EXPECT_EQ(Stop(), S_OK);
  EXPECT_EQ(capture_->Bytes(), "x");
  EXPECT_LE(OpenFdCount(), fds_before + 2);
}

INSTANTIATE_TEST_SUITE_P(Stops, NoReadAfterTheLastTest,
                         ::testing::Values(NoReadAfterTheLastCase{"DownstreamRefusesMore", S_FALSE, 0},
                                           NoReadAfterTheLastCase{"StopWhileDownstreamHoldsIt", S_OK, 300}),
                         [](const ::testing::TestParamInfo<NoReadAfterTheLastCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(SourceFixture, SendsOneGetWithTheUserAgentAndNoCache) {
  server_.Handle("/a", Answer::File("abc"));
  Fetch(server_.Url("/a?q=1"));
  std::vector<RecordedRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/a?q=1");
  EXPECT_EQ(requests[0].Header("User-Agent"), "Halvoran Internet Source Filter/1.0");
  EXPECT_EQ(requests[0].Header("Pragma"), "no-cache");
  EXPECT_FALSE(requests[0].HasHeader("Accept-Encoding"));
}

TEST_F(SourceFixture, FollowsARedirect) {
  server_.Handle("/old", Answer::Redirect(302, server_.Url("/new")));
  server_.Handle("/new", Answer::File("moved"));
  Fetch(server_.Url("/old"));
  EXPECT_EQ(capture_->Bytes(), "moved");
}

struct RefusedCase {
  const char* name;
  std::string url;  // "{server}" stands for the test server's base URL
  HRESULT expected;
};

// The case's name, in test names and failure messages.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedLoadTest : public SourceFixture, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedLoadTest, FailsAndTheStreamEndsAtOnce) {
  server_.Handle("/missing", Answer::NotFound());
  std::string url = GetParam().url;
  auto at = url.find("{server}");
  if (at != std::string::npos) url.replace(at, 8, server_.Url(""));
  EXPECT_EQ(Load(url), GetParam().expected);
  // Nothing of an error page reaches the downstream pin.
  ASSERT_EQ(Connect(), S_OK);
  ASSERT_EQ(Run(), S_OK);
  EXPECT_TRUE(capture_->WaitForEndOfStream(5000));
  EXPECT_EQ(Stop(), S_OK);
  EXPECT_EQ(capture_->Bytes(), "");
  EXPECT_EQ(capture_->EndOfStreamCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Urls, RefusedLoadTest,
                         ::testing::Values(RefusedCase{"NotFound", "{server}/missing", E_FAIL},
                                           RefusedCase{"UnreachablePort", "http://127.0.0.1:1/", E_FAIL},
                                           RefusedCase{"NoHost", "http:///path", E_FAIL},
                                           RefusedCase{"NotAUrl", "just words", E_FAIL},
                                           RefusedCase{"HeaderInjection", "{server}/a\r\nX-Evil: 1", E_FAIL},
                                           RefusedCase{"UnknownScheme", "gopher://127.0.0.1/", E_FAIL}),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(SourceFixture, TooLongUrlIsRefusedAndChangesNothing) {
  std::string fits = server_.Url("/") + std::string(2083 - server_.Url("/").size(), 'a');
  EXPECT_NE(Load(fits), E_INVALIDARG);  // 2083 characters are kept whole
  LPOLESTR stored = nullptr;
  ASSERT_EQ(file_source_->GetCurFile(&stored, nullptr), S_OK);
  EXPECT_EQ(Narrow(stored), fits);
  CoTaskMemFree(stored);

  EXPECT_EQ(Load(fits + "b"), E_INVALIDARG);
  ASSERT_EQ(file_source_->GetCurFile(&stored, nullptr), S_OK);
  EXPECT_EQ(Narrow(stored), fits);
  CoTaskMemFree(stored);
}

TEST_F(SourceFixture, AUrlAtTheLengthLimitWithALongPathIsFetched) {
  std::string base = server_.Url("/long");
  std::string url = base + "?" + std::string(2083 - base.size() - 1, 'q');
  ASSERT_EQ(url.size(), 2083u);
  server_.Handle("/long", Answer::File("long url"));
  Fetch(url);
  EXPECT_EQ(capture_->Bytes(), "long url");
  ASSERT_EQ(server_.RequestsFor("/long").size(), 1u);
  EXPECT_EQ(server_.RequestsFor("/long")[0].target.size(), 2083u - server_.Url("").size());
}

TEST_F(SourceFixture, GetCurFileReturnsTheUrlAndTheDefaultStreamType) {
  LPOLESTR stored = nullptr;
  ASSERT_EQ(file_source_->GetCurFile(&stored, nullptr), S_OK);
  EXPECT_EQ(Narrow(stored), "");
  CoTaskMemFree(stored);

  server_.Handle("/a", Answer::File("abc"));
  ASSERT_EQ(Load(server_.Url("/a")), S_OK);
  AM_MEDIA_TYPE type{};
  ASSERT_EQ(file_source_->GetCurFile(&stored, &type), S_OK);
  EXPECT_EQ(Narrow(stored), server_.Url("/a"));
  CoTaskMemFree(stored);
  EXPECT_TRUE(IsEqualGUID(type.majortype, MEDIATYPE_Stream));
  EXPECT_TRUE(IsEqualGUID(type.subtype, GUID_NULL));
  EXPECT_EQ(type.bFixedSizeSamples, TRUE);
  EXPECT_EQ(type.lSampleSize, 1u);
  EXPECT_EQ(type.cbFormat, 0u);
  EXPECT_EQ(type.pbFormat, nullptr);
}

TEST_F(SourceFixture, ServerCredentialsAnswerTheChallenge) {
  server_.Handle("/basic", Route(Answer::File("basic body")).Require(Route::Auth::kBasic, "alice", "s3cret"));
  server_.Handle("/digest", Route(Answer::File("digest body")).Require(Route::Auth::kDigest, "bob", "pa55"));
  ASSERT_EQ(info_->SetUserName(WSTR("alice")), S_OK);
  ASSERT_EQ(info_->SetPassword(WSTR("s3cret")), S_OK);
  Fetch(server_.Url("/basic"));
  EXPECT_EQ(capture_->Bytes(), "basic body");

  ASSERT_EQ(info_->SetUserName(WSTR("bob")), S_OK);
  ASSERT_EQ(info_->SetPassword(WSTR("pa55")), S_OK);
  ASSERT_EQ(output_->Disconnect(), S_OK);
  ASSERT_EQ(capture_->Disconnect(), S_OK);
  capture_->ClearCapture();
  Fetch(server_.Url("/digest"));
  EXPECT_EQ(capture_->Bytes(), "digest body");
}

TEST_F(SourceFixture, WrongCredentialsFailTheLoad) {
  server_.Handle("/basic", Route(Answer::File("basic body")).Require(Route::Auth::kBasic, "alice", "s3cret"));
  ASSERT_EQ(info_->SetUserName(WSTR("alice")), S_OK);
  ASSERT_EQ(info_->SetPassword(WSTR("wrong")), S_OK);
  EXPECT_EQ(Load(server_.Url("/basic")), E_FAIL);
}

struct SniffCase {
  const char* name;
  std::string first_bytes;
  std::string content_type;
  LONG header_length;
};

// The case's name, in test names and failure messages.
void PrintTo(const SniffCase& c, std::ostream* os) { *os << c.name; }

class SniffTest : public SourceFixture, public ::testing::WithParamInterface<SniffCase> {};

TEST_P(SniffTest, FirstBufferNamesTheStreamAndItsHeader) {
  std::string body = GetParam().first_bytes + PatternBytes(20000, 9);
  server_.Handle("/s", Answer::File(body));
  EXPECT_EQ(ContentType(), "");
  EXPECT_EQ(HeaderLength(), 0);
  Fetch(server_.Url("/s"));
  EXPECT_EQ(capture_->Bytes(), body);  // sniffing changes nothing delivered
  EXPECT_EQ(ContentType(), GetParam().content_type);
  EXPECT_EQ(HeaderLength(), GetParam().header_length);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, SniffTest,
    ::testing::Values(SniffCase{"OggOnePacket", OggPage({30}), "audio/ogg", 57},
                      SniffCase{"OggLacedPacket", OggPage({255, 255, 10}), "audio/ogg", 549},
                      SniffCase{"Flac", "fLaC\x00\x00\x00\x22", "audio/flac", 0},
                      SniffCase{"Id3", "ID3\x04\x00\x00\x00\x00\x00\x10", "", 0},
                      SniffCase{"Other", "RIFF....WAVE", "", 0}),
    [](const ::testing::TestParamInfo<SniffCase>& info) { return std::string(info.param.name); });

TEST_F(SourceFixture, ASecondRunKeepsTheContentTypeAndReportsNoHeader) {
  server_.Handle("/ogg", Answer::File(OggPage({30}) + PatternBytes(1000, 1)));
  Fetch(server_.Url("/ogg"));
  EXPECT_EQ(HeaderLength(), 57);
  capture_->ClearCapture();
  // A later Load and run: the sniffer is not asked again, the header rule gives 0.
  ASSERT_EQ(Load(server_.Url("/ogg")), S_OK);
  ASSERT_EQ(Run(), S_OK);
  EXPECT_TRUE(capture_->WaitForEndOfStream(20000));
  EXPECT_EQ(Stop(), S_OK);
  EXPECT_EQ(ContentType(), "audio/ogg");
  EXPECT_EQ(HeaderLength(), 0);
}

TEST_F(SourceFixture, ADroppedConnectionDeliversItsPrefixThenAborts) {
  std::string body = PatternBytes(100000, 6);
  server_.Handle("/drop", Answer::LengthHead(body.size()).Bytes(body.substr(0, 30000)).Close());
  Fetch(server_.Url("/drop"));
  // Every byte that came, then the end of the stream and the reason it is short.
  EXPECT_EQ(capture_->Bytes(), body.substr(0, 30000));
  EXPECT_EQ(capture_->EndOfStreamCount(), 1);
  EXPECT_TRUE(capture_->PositionsTile());
  std::vector<PostedEvent> events = graph_.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, EC_ERRORABORT);
  EXPECT_EQ(events[0].param1, static_cast<LONG_PTR>(HRESULT_FROM_WIN32(ERROR_INTERNET_CONNECTION_ABORTED)));
}

TEST_F(SourceFixture, ARunAfterStopContinuesTheResponseFromPositionZero) {
  std::string body = PatternBytes(64 * kSample, 7);
  server_.Handle("/long", Answer::File(body));
  capture_->SetReceiveDelay(30);
  ASSERT_EQ(Load(server_.Url("/long")), S_OK);
  ASSERT_EQ(Connect(), S_OK);
  ASSERT_EQ(Run(), S_OK);
  ASSERT_TRUE(capture_->WaitForBytes(2 * kSample, 10000));
  ASSERT_EQ(Stop(), S_OK);
  std::size_t first_run = capture_->ByteCount();
  EXPECT_EQ(capture_->Bytes(), body.substr(0, first_run));
  LONGLONG progress = BytesReceived();
  EXPECT_GE(progress, static_cast<LONGLONG>(first_run));

  capture_->ClearCapture();
  capture_->SetReceiveDelay(0);
  ASSERT_EQ(Run(), S_OK);
  EXPECT_TRUE(capture_->WaitForEndOfStream(20000));
  ASSERT_EQ(Stop(), S_OK);
  // Positions restart at 0 although the bytes continue the same response.
  std::string second = capture_->Bytes();
  EXPECT_TRUE(capture_->PositionsTile());
  EXPECT_EQ(second, body.substr(static_cast<std::size_t>(progress)));
}

TEST_F(SourceFixture, LoadIsRefusedWhileRunning) {
  server_.Handle("/a", Answer::LengthHead(100000).Bytes("abc").Stall());
  ASSERT_EQ(Load(server_.Url("/a")), S_OK);
  ASSERT_EQ(Connect(), S_OK);
  ASSERT_EQ(Run(), S_OK);
  EXPECT_EQ(Load(server_.Url("/a")), VFW_E_NOT_STOPPED);
  EXPECT_EQ(Stop(), S_OK);
}

// The answers to null pointers are pinned in hostile_caller_test.cpp (NullCases).
TEST_F(SourceFixture, ProgressBeforeALoadIsNothingToAbort) {
  IAMOpenProgress* progress = nullptr;
  ASSERT_EQ(filter_->QueryInterface(IID_IAMOpenProgress, reinterpret_cast<void**>(&progress)), S_OK);
  LONGLONG total = -1;
  EXPECT_EQ(progress->QueryProgress(&total, nullptr), S_OK);
  EXPECT_EQ(total, 0);
  EXPECT_EQ(progress->AbortOperation(), S_FALSE);  // nothing loaded: nothing to abort
  progress->Release();
}

}  // namespace
}  // namespace test_support
