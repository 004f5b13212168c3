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
  Route route;                       // served on /f; its body is File()
  HRESULT abort;                     // param1 of the EC_ERRORABORT expected, or kNone
  std::size_t delivered;             // no abort: exactly this prefix; an abort: at most it
  LONGLONG total;                    // GetTotalLength and QueryProgress's total
  std::vector<std::size_t> resumes;  // the first byte each resumed request asks for
  std::string if_range;              // the If-Range every resumed request carries
  bool exact = true;                 // false: a reset may lose bytes in flight, a resume starts at most there
};

void PrintTo(const BreakCase& c, std::ostream* os) { *os << c.name; }

Route Cut(Route route, std::vector<std::size_t> breaks, Route::Ending ending = Route::Ending::kClose) {
  route.breaks = std::move(breaks);
  route.break_ending = ending;
  return route;
}

Route WithValidators(Route route, std::string etag, std::string last_modified) {
  route.etag = std::move(etag);
  route.last_modified = std::move(last_modified);
  return route;
}

Route ChunkFault(Route::ChunkFault fault, std::size_t after) {
  Route route = Route::Chunked(File(), {5000});
  route.chunk_fault = fault;
  route.chunk_fault_after = after;
  return route;
}

Route Reset(Route route) {
  route.ending = Route::Ending::kReset;
  return route;
}

Route Delimited(Route route) {
  route.framing = Route::Framing::kCloseDelimited;
  return route;
}

const std::vector<BreakCase>& Cases() {
  using E = Route::Ending;
  const std::string v1 = "\"v1\"";
  const Route plain = Route::File(File());
  const Route resumable = Route::Resumable(File());
  Route ranges_refused = resumable;
  ranges_refused.accept_ranges = "none";
  Route chunked_with_validators = Route::Chunked(File(), {5000});
  chunked_with_validators.accept_ranges = "bytes";
  chunked_with_validators.etag = v1;
  static const std::vector<BreakCase> cases = {
      // Normal ends.
      {"WholeWithLength", plain, kNone, kFileSize, kFileSize, {}, ""},
      {"CloseEndsABodyWithoutLength", Delimited(plain), kNone, kFileSize, 0, {}, ""},
      {"CloseAfterPartOfABodyWithoutLength", Cut(Delimited(resumable), {30000}), kNone, 30000, 0, {}, ""},
      {"LastChunk", Route::Chunked(File(), {1, 5000, 8192, 9000}), kNone, kFileSize, 0, {}, ""},
      {"IcyStreamEnds", Route::Icy(File()), kNone, kFileSize, 0, {}, ""},
      {"ResetAfterTheWholeBody", Reset(plain), kNone, kFileSize, kFileSize, {}, ""},
      // Breaks that cannot be resumed.
      {"EarlyCloseWithoutRanges", Cut(plain, {30000}), kAborted, 30000, kFileSize, {}, ""},
      {"EarlyCloseWithoutValidator",
       Cut(WithValidators(resumable, "", ""), {30000}),
       kAborted,
       30000,
       kFileSize,
       {},
       ""},
      {"EarlyCloseRangesNone", Cut(ranges_refused, {30000}), kAborted, 30000, kFileSize, {}, ""},
      {"EarlyCloseOnlyAWeakETag",
       Cut(WithValidators(resumable, "W/" + v1, ""), {30000}),
       kAborted,
       30000,
       kFileSize,
       {},
       ""},
      {"CloseRightAfterTheHead", Cut(plain, {0}), kAborted, 0, kFileSize, {}, ""},
      {"ResetWithoutRanges", Cut(plain, {30000}, E::kReset), kReset, 30000, kFileSize, {}, "", false},
      {"ChunkedWithoutLastChunk",
       ChunkFault(Route::ChunkFault::kNoLastChunk, 0),
       kAborted,
       kFileSize,
       0,
       {},
       ""},
      {"ChunkedBadChunkSize", ChunkFault(Route::ChunkFault::kBadSize, 30000), kAborted, 30000, 0, {}, ""},
      {"ChunkedCutIsNotReconnected", Cut(chunked_with_validators, {30000}), kAborted, 30000, 0, {}, ""},
      // Breaks resumed with a range.
      {"EarlyCloseResumed", Cut(resumable, {30000}), kNone, kFileSize, kFileSize, {30000}, v1},
      {"ResumedOnLastModified",
       Cut(WithValidators(resumable, "", kDate), {30000}),
       kNone,
       kFileSize,
       kFileSize,
       {30000},
       kDate},
      {"ETagPreferredToLastModified",
       Cut(WithValidators(resumable, v1, kDate), {30000}),
       kNone,
       kFileSize,
       kFileSize,
       {30000},
       v1},
      {"CloseRightAfterTheHeadResumed", Cut(resumable, {0}), kNone, kFileSize, kFileSize, {0}, v1},
      // A weak tag cannot be an If-Range: the date can.
      {"WeakETagResumedOnLastModified",
       Cut(WithValidators(resumable, "W/" + v1, kDate), {30000}),
       kNone,
       kFileSize,
       kFileSize,
       {30000},
       kDate},
      {"BreakInTheFirstSample", Cut(resumable, {100}), kNone, kFileSize, kFileSize, {100}, v1},
      {"BreakAtASampleBoundary", Cut(resumable, {2 * 8192}), kNone, kFileSize, kFileSize, {2 * 8192}, v1},
      {"ResumedAnswerBreaksToo",
       Cut(resumable, {30000, 20000}),
       kNone,
       kFileSize,
       kFileSize,
       {30000, 50000},
       v1},
      {"ResetResumed", Cut(resumable, {30000}, E::kReset), kNone, kFileSize, kFileSize, {30000}, v1, false},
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
  server_.Handle("/cut", Cut(Route::File(File()), {30000}));
  server_.Handle("/whole", Cut(Route::Resumable(other), {10000}));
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
