// Transfers that break off part-way, end to end: a response that ends before its
// Content-Length, a reset, chunk framing that breaks, each on a server that allows a
// resume and on one that does not. A break that is not resumed ends the stream with an
// end of stream and then EC_ERRORABORT with the failure; a resumed one reaches the pin as
// one unbroken run of samples equal to the file. A normal end posts no abort.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/transfer_fixture.h"

namespace test_support {
namespace {

constexpr std::size_t kFileSize = 100000;
const char kDate[] = "Tue, 20 Oct 2026 10:00:00 GMT";

const std::string& File() {
  static const std::string file = PatternBytes(kFileSize, 31);
  return file;
}

struct BreakCase {
  const char* name;
  Route route;                       // served on /f; the body it carries is File()
  HRESULT abort;                     // param1 of the EC_ERRORABORT expected, or kNone
  std::size_t delivered;             // no abort: exactly this prefix; an abort: at most it
  LONGLONG total;                    // GetTotalLength and QueryProgress's total
  std::vector<std::size_t> resumes;  // the first byte each resumed request asks for
  std::string if_range;              // the If-Range every resumed request carries
  bool exact = true;                 // false: a reset may lose bytes in flight, a resume starts at most there
};

void PrintTo(const BreakCase& c, std::ostream* os) { *os << c.name; }

// The file ranged, with these validators ("" for none).
RangedFile Ranged(std::string etag, std::string last_modified = "") {
  RangedFile file{File()};
  file.etag = std::move(etag);
  file.last_modified = std::move(last_modified);
  return file;
}

// The file's answers to the first requests broken off after each count of their body
// bytes in turn, with a close (or a reset); the answers after them whole.
Route Breaks(const RangedFile& file, std::vector<std::size_t> cuts, bool reset = false) {
  auto cut = [&](std::size_t count) {
    Answer answer = Answer().PartHead(file).PartBytes(count);
    return reset ? answer.Reset() : answer.Close();
  };
  Route route(cut(cuts[0]));
  for (std::size_t i = 1; i < cuts.size(); ++i) route.Then(cut(cuts[i]));
  return route.Then(Answer::Part(file));
}

// The head of a 200 whose body has no length, with the resume validators of a file.
Answer ValidatedHead(const std::string& framing, const std::string& value) {
  return Answer().Head(
      "HTTP/1.1 200 OK",
      {{"Content-Type", Answer::kOctets}, {"Accept-Ranges", "bytes"}, {"ETag", "\"v1\""}, {framing, value}});
}

const std::vector<BreakCase>& Cases() {
  const std::string v1 = "\"v1\"";
  const RangedFile resumable = Ranged(v1);
  RangedFile ranges_refused = resumable;
  ranges_refused.accept_ranges = "none";
  const std::string cut = File().substr(0, 30000);
  static const std::vector<BreakCase> cases = {
      // Normal ends.
      {"WholeWithLength", Answer::File(File()), kNone, kFileSize, kFileSize, {}, ""},
      {"CloseEndsABodyWithoutLength", Answer::CloseHead().Bytes(File()).Close(), kNone, kFileSize, 0, {}, ""},
      {"CloseAfterPartOfABodyWithoutLength",
       ValidatedHead("Connection", "close").Bytes(cut).Close(),
       kNone,
       30000,
       0,
       {},
       ""},
      {"LastChunk", Answer::Chunked(File(), {1, 5000, 8192, 9000}), kNone, kFileSize, 0, {}, ""},
      {"IcyStreamEnds", Answer::Icy(File()), kNone, kFileSize, 0, {}, ""},
      {"ResetAfterTheWholeBody", Answer::File(File()).Reset(), kNone, kFileSize, kFileSize, {}, ""},
      // Breaks that cannot be resumed.
      {"EarlyCloseWithoutRanges",
       Answer::LengthHead(kFileSize).Bytes(cut).Close(),
       kAborted,
       30000,
       kFileSize,
       {},
       ""},
      {"EarlyCloseWithoutValidator", Breaks(Ranged(""), {30000}), kAborted, 30000, kFileSize, {}, ""},
      {"EarlyCloseRangesNone", Breaks(ranges_refused, {30000}), kAborted, 30000, kFileSize, {}, ""},
      {"EarlyCloseOnlyAWeakETag", Breaks(Ranged("W/" + v1), {30000}), kAborted, 30000, kFileSize, {}, ""},
      {"CloseRightAfterTheHead", Answer::LengthHead(kFileSize).Close(), kAborted, 0, kFileSize, {}, ""},
      {"ResetWithoutRanges",
       Answer::LengthHead(kFileSize).Bytes(cut).Reset(),
       kReset,
       30000,
       kFileSize,
       {},
       "",
       false},
      {"ChunkedWithoutLastChunk",
       Answer::ChunkedHead().Chunks(File(), {5000}).Close(),
       kAborted,
       kFileSize,
       0,
       {},
       ""},
      {"ChunkedBadChunkSize",
       Answer::ChunkedHead().Chunks(cut, {5000}).Bytes("zz\r\nnot a chunk\r\n").Close(),
       kAborted,
       30000,
       0,
       {},
       ""},
      {"ChunkedCutIsNotReconnected",
       ValidatedHead("Transfer-Encoding", "chunked").Chunks(cut, {5000}).Close(),
       kAborted,
       30000,
       0,
       {},
       ""},
      // Breaks resumed with a range.
      {"EarlyCloseResumed", Breaks(resumable, {30000}), kNone, kFileSize, kFileSize, {30000}, v1},
      {"ResumedOnLastModified",
       Breaks(Ranged("", kDate), {30000}),
       kNone,
       kFileSize,
       kFileSize,
       {30000},
       kDate},
      {"ETagPreferredToLastModified",
       Breaks(Ranged(v1, kDate), {30000}),
       kNone,
       kFileSize,
       kFileSize,
       {30000},
       v1},
      {"CloseRightAfterTheHeadResumed", Breaks(resumable, {0}), kNone, kFileSize, kFileSize, {0}, v1},
      // A weak tag cannot be an If-Range: the date can.
      {"WeakETagResumedOnLastModified",
       Breaks(Ranged("W/" + v1, kDate), {30000}),
       kNone,
       kFileSize,
       kFileSize,
       {30000},
       kDate},
      {"BreakInTheFirstSample", Breaks(resumable, {100}), kNone, kFileSize, kFileSize, {100}, v1},
      {"BreakAtASampleBoundary", Breaks(resumable, {2 * 8192}), kNone, kFileSize, kFileSize, {2 * 8192}, v1},
      {"ResumedAnswerBreaksToo",
       Breaks(resumable, {30000, 20000}),
       kNone,
       kFileSize,
       kFileSize,
       {30000, 50000},
       v1},
      {"ResetResumed", Breaks(resumable, {30000}, true), kNone, kFileSize, kFileSize, {30000}, v1, false},
  };
  return cases;
}

class BreakTest : public TransferFixture, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(BreakTest, WhatReachesThePinAndWhatIsPosted) {
  const BreakCase& c = GetParam();
  server_.Handle("/f", c.route);
  RunToEnd(server_.Url("/f"));

  const std::string got = capture_->Bytes();
  EXPECT_TRUE(capture_->PositionsTile());
  if (c.abort == kNone) {
    EXPECT_EQ(got.size(), c.delivered);
    EXPECT_TRUE(got == File().substr(0, c.delivered)) << "the bytes differ from the file";
    EXPECT_EQ(Aborts(), std::vector<HRESULT>{});
  } else {
    // What was read before the break arrives, whole samples at least; nothing after it.
    EXPECT_LE(got.size(), c.delivered);
    if (c.exact) {
      EXPECT_GE(got.size(), c.delivered - c.delivered % kSample);
    }
    EXPECT_TRUE(got == File().substr(0, got.size())) << "not a prefix of the file";
    EXPECT_EQ(Aborts(), std::vector<HRESULT>{c.abort});
  }

  LONGLONG total = -1;
  LONGLONG current = -1;
  Progress(&total, &current);
  EXPECT_EQ(total, c.total);
  EXPECT_EQ(current, static_cast<LONGLONG>(got.size()));
  EXPECT_EQ(TotalLength(), static_cast<ULONG>(c.total));

  std::vector<RecordedRequest> requests = server_.RequestsFor("/f");
  ASSERT_EQ(requests.size(), 1 + c.resumes.size());
  EXPECT_FALSE(requests[0].HasHeader("Range"));
  EXPECT_FALSE(requests[0].HasHeader("If-Range"));
  for (std::size_t i = 0; i < c.resumes.size(); ++i) {
    const RecordedRequest& resume = requests[i + 1];
    SCOPED_TRACE("resume " + std::to_string(i + 1));
    EXPECT_EQ(resume.method, "GET");
    EXPECT_EQ(resume.target, "/f");
    EXPECT_EQ(resume.Header("If-Range"), c.if_range);
    std::string range = resume.Header("Range");
    if (c.exact) {
      EXPECT_EQ(range, "bytes=" + std::to_string(c.resumes[i]) + "-");
    } else {
      ASSERT_EQ(range.rfind("bytes=", 0), 0u) << range;
      ASSERT_EQ(range.back(), '-') << range;
      EXPECT_LE(std::stoull(range.substr(6)), c.resumes[i]) << range;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Transfers, BreakTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<BreakCase>& info) { return info.param.name; });

TEST_F(TransferFixture, ALoadAfterABrokenTransferStartsAfresh) {
  // The first breaks for good; the second breaks too, and is resumed.
  const std::string other = PatternBytes(20000, 32);
  server_.Handle("/cut", Answer::LengthHead(kFileSize).Bytes(File().substr(0, 30000)).Close());
  server_.Handle("/whole", Breaks(RangedFile{other}, {10000}));
  RunToEnd(server_.Url("/cut"));
  ASSERT_EQ(Aborts(), std::vector<HRESULT>{kAborted});
  capture_->ClearCapture();
  ASSERT_EQ(Load(server_.Url("/whole")), S_OK);
  EXPECT_EQ(TotalLength(), other.size());
  ASSERT_EQ(Run(), S_OK);
  EXPECT_TRUE(capture_->WaitForEndOfStream(20000));
  EXPECT_EQ(Stop(), S_OK);
  EXPECT_TRUE(capture_->Bytes() == other) << capture_->Bytes().size() << " bytes";
  EXPECT_TRUE(capture_->PositionsTile());
  EXPECT_EQ(Aborts(), std::vector<HRESULT>{kAborted});  // the first transfer's only
  LONGLONG total = -1;
  LONGLONG current = -1;
  Progress(&total, &current);
  EXPECT_EQ(total, static_cast<LONGLONG>(other.size()));
  EXPECT_EQ(current, static_cast<LONGLONG>(other.size()));
  ASSERT_EQ(Resumes("/whole").size(), 1u);
  EXPECT_EQ(Resumes("/whole")[0].Header("Range"), "bytes=10000-");
}

}  // namespace
}  // namespace test_support
