// Resuming a broken transfer with a range request: a resumed answer that is not the
// continuation asked for is never spliced in, the attempts in a row are limited and
// start again once a resumed answer delivered bytes, the resume goes to the URL the
// redirects ended at, and it carries the credentials of the first request.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "support/transfer_fixture.h"

namespace test_support {
namespace {

constexpr std::size_t kFileSize = 100000;
constexpr std::size_t kCut = 30000;

const std::string& File() {
  static const std::string file = PatternBytes(kFileSize, 41);
  return file;
}

const char kDate[] = "Tue, 20 Oct 2026 10:00:00 GMT";

// The file with both validators, answering ranges as `reply` says.
RangedFile Ranged(RangedFile::Reply reply = RangedFile::Reply::kPartial) {
  RangedFile file{File()};
  file.last_modified = kDate;
  file.reply = reply;
  return file;
}

// The file's answer broken off after `count` bytes of its body, with a close.
Answer Cut(const RangedFile& file, std::size_t count) {
  return Answer().PartHead(file).PartBytes(count).Close();
}

// The file's answers to the first requests broken off after each count in turn; the
// answers after them whole.
Route Breaks(const RangedFile& file, const std::vector<std::size_t>& cuts) {
  Route route(Cut(file, cuts[0]));
  for (std::size_t i = 1; i < cuts.size(); ++i) route.Then(Cut(file, cuts[i]));
  return route.Then(Answer::Part(file));
}

struct RefusedCase {
  const char* name;
  RangedFile::Reply reply;
  bool with_etag = true;   // false: Last-Modified is the only validator
  bool weak_etag = false;  // the ETag is a weak one (so If-Range names Last-Modified)
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

const std::vector<RefusedCase>& RefusedCases() {
  static const std::vector<RefusedCase> cases = {
      {"WholeBodyWith200", RangedFile::Reply::kWhole},
      {"OtherValidator", RangedFile::Reply::kOtherValidator},
      {"OtherLastModified", RangedFile::Reply::kOtherValidator, false},
      {"ContentRangeStartsElsewhere", RangedFile::Reply::kOtherStart},
      {"ContentRangeWithOtherTotal", RangedFile::Reply::kOtherTotal},
      // A 206 repeats the ETag a 200 would carry: without it the part may be of another version.
      {"NoValidatorAfterAnETag", RangedFile::Reply::kNoValidator},
      {"NoValidatorAfterAWeakETag", RangedFile::Reply::kNoValidator, true, true},
  };
  return cases;
}

class RefusedResumeTest : public TransferFixture, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedResumeTest, IsNotSplicedAndTheStreamFails) {
  RangedFile file = Ranged(GetParam().reply);
  if (!GetParam().with_etag) file.etag.clear();
  if (GetParam().weak_etag) file.etag = "W/\"v1\"";
  server_.Handle("/f", Breaks(file, {kCut}));
  RunToEnd(server_.Url("/f"));
  // Only the bytes of the first answer: nothing of the wrong one.
  const std::string got = capture_->Bytes();
  EXPECT_LE(got.size(), kCut);
  EXPECT_GE(got.size(), kCut - kCut % kSample);
  EXPECT_TRUE(got == File().substr(0, got.size())) << "not a prefix of the file";
  EXPECT_TRUE(capture_->PositionsTile());
  EXPECT_EQ(Aborts(), std::vector<HRESULT>{kAborted});
  // A wrong answer is an answer: asking again would get the same.
  ASSERT_EQ(Resumes("/f").size(), 1u);
  EXPECT_EQ(Resumes("/f")[0].Header("Range"), "bytes=30000-");
}

INSTANTIATE_TEST_SUITE_P(Answers, RefusedResumeTest, ::testing::ValuesIn(RefusedCases()),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

TEST_F(TransferFixture, APartNeedNotRepeatALastModifiedThatWasTheOnlyValidator) {
  RangedFile file = Ranged(RangedFile::Reply::kNoValidator);
  file.etag.clear();
  server_.Handle("/f", Breaks(file, {kCut}));
  RunToEnd(server_.Url("/f"));
  EXPECT_TRUE(capture_->Bytes() == File()) << capture_->Bytes().size() << " bytes";
  EXPECT_EQ(Aborts(), std::vector<HRESULT>{});
  ASSERT_EQ(Resumes("/f").size(), 1u);
  EXPECT_EQ(Resumes("/f")[0].Header("If-Range"), "Tue, 20 Oct 2026 10:00:00 GMT");
}

TEST_F(TransferFixture, FiveFailedAttemptsInARowEndTheStreamEachWaitingLonger) {
  // Each resumed answer breaks before its first byte; a sixth would be served whole.
  server_.Handle("/f", Breaks(Ranged(), {kCut, 0, 0, 0, 0, 0}));
  RunToEnd(server_.Url("/f"));
  EXPECT_EQ(Aborts(), std::vector<HRESULT>{kAborted});
  const std::string got = capture_->Bytes();
  EXPECT_LE(got.size(), kCut);
  EXPECT_TRUE(got == File().substr(0, got.size()));
  std::vector<RecordedRequest> resumes = Resumes("/f");
  ASSERT_EQ(resumes.size(), 5u);
  // The waits between attempts are at least 0.25 s, 0.5 s, 1 s, 2 s (the lower bounds
  // only: a busy machine makes them longer).
  auto wait = std::chrono::milliseconds(250);
  for (std::size_t i = 0; i < resumes.size(); ++i) {
    SCOPED_TRACE("attempt " + std::to_string(i + 1));
    EXPECT_EQ(resumes[i].Header("Range"), "bytes=30000-");
    if (i == 0) continue;
    EXPECT_GE(resumes[i].received - resumes[i - 1].received, wait * 9 / 10);
    wait *= 2;
  }
}

struct StandInCase {
  const char* name;
  std::vector<int> stand_ins;  // the statuses answering the resumes, in order, before the right answer
  HRESULT abort;
  std::size_t resumes;
};

void PrintTo(const StandInCase& c, std::ostream* os) { *os << c.name; }

class ResumeAnswerStatusTest : public TransferFixture, public ::testing::WithParamInterface<StandInCase> {};

TEST_P(ResumeAnswerStatusTest, ABusyServerIsAskedAgainAMissingFileIsNot) {
  const StandInCase& c = GetParam();
  const RangedFile file = Ranged();
  Route route(Cut(file, kCut));
  for (int status : c.stand_ins)
    route.Then(Answer().Head("HTTP/1.1 " + std::to_string(status) + " Stand-in", {{"Content-Length", "0"}}));
  server_.Handle("/f", route.Then(Answer::Part(file)));
  RunToEnd(server_.Url("/f"));
  EXPECT_TRUE(capture_->PositionsTile());
  const std::string got = capture_->Bytes();
  if (c.abort == kNone) {
    EXPECT_TRUE(got == File()) << got.size() << " bytes";
  } else {
    EXPECT_LE(got.size(), kCut);
    EXPECT_TRUE(got == File().substr(0, got.size()));
  }
  EXPECT_EQ(Aborts(), c.abort == kNone ? std::vector<HRESULT>{} : std::vector<HRESULT>{c.abort});
  EXPECT_EQ(Resumes("/f").size(), c.resumes);
}

INSTANTIATE_TEST_SUITE_P(ResumeAnswers, ResumeAnswerStatusTest,
                         ::testing::Values(StandInCase{"BusyTwice", {503, 503}, kNone, 3},
                                           StandInCase{"BadGatewayOnce", {502}, kNone, 2},
                                           StandInCase{"NotFound", {404}, kAborted, 1},
                                           StandInCase{"Forbidden", {403}, kAborted, 1}),
                         [](const ::testing::TestParamInfo<StandInCase>& info) { return info.param.name; });

TEST_F(TransferFixture, AServerThatIsGoneEndsTheStreamAfterTheAttempts) {
  server_.Handle("/f", Breaks(Ranged(), {kCut}));
  ASSERT_EQ(Load(server_.Url("/f")), S_OK);
  ASSERT_EQ(Connect(), S_OK);
  ASSERT_EQ(Run(), S_OK);
  // The first resume comes a quarter of a second after the break: the server is gone by then.
  ASSERT_TRUE(capture_->WaitForBytes(kCut - kCut % kSample, 10000));
  server_.Stop();
  auto gone = std::chrono::steady_clock::now();
  EXPECT_TRUE(capture_->WaitForEndOfStream(30000)) << "no end of stream";
  // Five refused connections, with at least the waits between them (0.25 + 0.5 + 1 + 2 s).
  EXPECT_GE(std::chrono::steady_clock::now() - gone, std::chrono::milliseconds(3750 * 9 / 10));
  EXPECT_EQ(Stop(), S_OK);
  EXPECT_EQ(Aborts(), std::vector<HRESULT>{kAborted});
  const std::string got = capture_->Bytes();
  EXPECT_LE(got.size(), kCut);
  EXPECT_TRUE(got == File().substr(0, got.size()));
  EXPECT_TRUE(Resumes("/f").empty());
}

TEST_F(TransferFixture, AttemptsCountAgainOnceAResumedAnswerDeliveredBytes) {
  // Seven breaks, more than the attempts allowed in a row, but each answer gets further.
  server_.Handle("/f", Breaks(Ranged(), {10000, 10000, 10000, 10000, 10000, 10000, 10000}));
  RunToEnd(server_.Url("/f"));
  EXPECT_TRUE(capture_->Bytes() == File()) << capture_->Bytes().size() << " bytes";
  EXPECT_TRUE(capture_->PositionsTile());
  EXPECT_EQ(Aborts(), std::vector<HRESULT>{});
  std::vector<RecordedRequest> resumes = Resumes("/f");
  ASSERT_EQ(resumes.size(), 7u);
  for (std::size_t i = 0; i < resumes.size(); ++i)
    EXPECT_EQ(resumes[i].Header("Range"), "bytes=" + std::to_string(10000 * (i + 1)) + "-");
}

TEST_F(TransferFixture, AResumeGoesToTheUrlTheRedirectsEndedAt) {
  server_.Handle("/old", Answer::Redirect(302, server_.Url("/f")));
  server_.Handle("/f", Breaks(Ranged(), {kCut}));
  RunToEnd(server_.Url("/old"));
  EXPECT_TRUE(capture_->Bytes() == File()) << capture_->Bytes().size() << " bytes";
  EXPECT_EQ(server_.RequestsFor("/old").size(), 1u);
  ASSERT_EQ(Resumes("/f").size(), 1u);
  EXPECT_EQ(Resumes("/f")[0].Header("If-Range"), "\"v1\"");
}

struct DroppedReaderCase {
  const char* name;
  bool resumable;
};

void PrintTo(const DroppedReaderCase& c, std::ostream* os) { *os << c.name; }

class DroppedReaderTest : public TransferFixture, public ::testing::WithParamInterface<DroppedReaderCase> {};

TEST_P(DroppedReaderTest, IsResumedWhereTheServerAllows) {
  // The downstream filter holds the first sample for 2 s; the server gives up on a
  // client that does not read for half a second and closes, with the socket buffers
  // full of a body far larger than they hold.
  const std::string large = PatternBytes(32 * 1024 * 1024, 42);
  server_.Handle("/f", GetParam().resumable
                           ? Answer().SendTimeout(500).PartHead(RangedFile{large}).PartBytes()
                           : Answer()
                                 .SendTimeout(500)
                                 .Head("HTTP/1.1 200 OK", {{"Content-Type", Answer::kOctets},
                                                           {"Content-Length", std::to_string(large.size())}})
                                 .Bytes(large));
  HoldFirstSample(2000);
  RunToEnd(server_.Url("/f"));
  const std::string got = capture_->Bytes();
  EXPECT_TRUE(capture_->PositionsTile());
  if (GetParam().resumable) {
    EXPECT_TRUE(got == large) << got.size() << " bytes";
    EXPECT_EQ(Aborts(), std::vector<HRESULT>{});
    // From wherever the first answer stopped: the bytes being the file shows it was there.
    ASSERT_EQ(Resumes("/f").size(), 1u);
    std::string range = Resumes("/f")[0].Header("Range");
    ASSERT_EQ(range.rfind("bytes=", 0), 0u) << range;
    EXPECT_GT(std::stoull(range.substr(6)), 0u) << range;
    EXPECT_LT(std::stoull(range.substr(6)), large.size()) << range;
  } else {
    EXPECT_LT(got.size(), large.size());
    EXPECT_TRUE(got == large.substr(0, got.size()));
    EXPECT_EQ(Aborts(), std::vector<HRESULT>{kAborted});
  }
}

INSTANTIATE_TEST_SUITE_P(DroppedReaders, DroppedReaderTest,
                         ::testing::Values(DroppedReaderCase{"Resumable", true},
                                           DroppedReaderCase{"NotResumable", false}),
                         [](const ::testing::TestParamInfo<DroppedReaderCase>& info) {
                           return info.param.name;
                         });

struct CredentialCase {
  const char* name;
  bool in_url;  // in the URL; otherwise through IInternetSourceInfo
};

void PrintTo(const CredentialCase& c, std::ostream* os) { *os << c.name; }

class ResumeCredentialsTest : public TransferFixture, public ::testing::WithParamInterface<CredentialCase> {};

TEST_P(ResumeCredentialsTest, EveryResumedRequestCarriesThem) {
  const RangedFile file{File()};
  server_.Handle("/f", Route(Cut(file, kCut))
                           .Then(Cut(file, 20000))
                           .Then(Answer::Part(file))
                           .Require(Route::Auth::kBasic, "alice", "s3cret"));
  std::string url = server_.Url("/f");
  if (GetParam().in_url) {
    url.insert(url.find("//") + 2, "alice:s3cret@");
  } else {
    ASSERT_EQ(info_->SetUserName(WSTR("alice")), S_OK);
    ASSERT_EQ(info_->SetPassword(WSTR("s3cret")), S_OK);
  }
  RunToEnd(url);
  EXPECT_TRUE(capture_->Bytes() == File()) << capture_->Bytes().size() << " bytes";
  EXPECT_EQ(Aborts(), std::vector<HRESULT>{});
  // A client may ask without credentials first and answer the challenge: only the
  // requests that carried them were answered with the file.
  const std::string basic = "Basic " + Base64("alice:s3cret");
  std::vector<std::string> ranges;
  for (const RecordedRequest& resume : Resumes("/f")) {
    if (resume.HasHeader("Authorization")) {
      EXPECT_EQ(resume.Header("Authorization"), basic);
      ranges.push_back(resume.Header("Range"));
    }
  }
  EXPECT_EQ(ranges, (std::vector<std::string>{"bytes=30000-", "bytes=50000-"}));
}

INSTANTIATE_TEST_SUITE_P(ResumeCredentials, ResumeCredentialsTest,
                         ::testing::Values(CredentialCase{"SetThroughTheFilter", false},
                                           CredentialCase{"InTheUrl", true}),
                         [](const ::testing::TestParamInfo<CredentialCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace test_support
