// What reopening a resource at a byte position asks for, and which answers are spliced on:
// only the rest of the version first served, from exactly that position.
#include "source/range_opener.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "source/body_head.h"
#include "source/final_head.h"
#include "support/wide_text.h"

namespace {

using test_support::Narrow;

// A head from its text, read the way the filter reads any answer's head.
class TextHead {
 public:
  // Adds the blank line that ends a head, so callers pass the status line and fields with each
  // line already ended by CRLF. The checks are EXPECT because gtest's ASSERT macros return from
  // the function, which a constructor does not allow; after a failure the object is still built.
  explicit TextHead(const std::string& text) {
    std::string bytes = text + "\r\n";
    DWORD size = 0;
    const BYTE* data = reinterpret_cast<const BYTE*>(bytes.data());
    // Find has to come first: it sets `size`, the length of the head that Take is then given.
    EXPECT_EQ(BodyHead::Find(data, static_cast<DWORD>(bytes.size()), true, &size), BodyHead::Scan::kComplete);
    EXPECT_TRUE(head_.Take(data, size, true));
  }
  // The reference points into this object. In calls such as TextHead(text).fields() the temporary
  // lives until the full expression ends, so pass the result straight on and do not store it.
  const BodyHead& fields() const { return head_; }

 private:
  BodyHead head_;
};

// Takes field lines only, since the 200 status line is put in front here.
FinalHead FirstAnswer(const std::string& fields) {
  return FinalHead::Read(TextHead("HTTP/1.1 200 OK\r\n" + fields).fields(), /*in_body=*/true);
}

// Both heads declare 1000 bytes, so the last byte position is 999 and a matching Content-Range
// ends in /1000. They differ only in the validator, an entity tag here and a date in kDated.
const char kEtagged[] = "Content-Length: 1000\r\nAccept-Ranges: bytes\r\nETag: \"v1\"\r\n";
const char kDated[] =
    "Content-Length: 1000\r\nAccept-Ranges: bytes\r\nLast-Modified: Sat, 02 Jan 2027 10:00:00 GMT\r\n";

struct FirstCase {
  const char* name;
  std::string fields;  // of the first answer, a 200
  bool can_reopen;
  // Checked even when can_reopen is false: NoLength still yields "v1", because the validator is
  // read independently of whether reopening is possible.
  std::string validator;  // what If-Range would carry
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of FirstCase.
void PrintTo(const FirstCase& c, std::ostream* os) { *os << c.name; }

class RangeOpenerFirstAnswerTest : public ::testing::TestWithParam<FirstCase> {};

TEST_P(RangeOpenerFirstAnswerTest, ReopensOnlyAVersionItCanName) {
  const FirstCase& c = GetParam();
  FinalHead head = FirstAnswer(c.fields);
  EXPECT_EQ(RangeOpener::CanReopen(head), c.can_reopen);
  EXPECT_EQ(Narrow(head.validator), c.validator);
}

// A weak tag cannot serve in If-Range, so W/"v1" yields to Last-Modified, whose value is kept as
// sent: "x" passes without being a date. Transfer-Encoding makes Content-Length meaningless, hence
// no reopening there. The range unit is found in a list and in any case, as "none, Bytes" shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, RangeOpenerFirstAnswerTest,
    ::testing::Values(
        FirstCase{"StrongEtag", kEtagged, true, "\"v1\""},
        FirstCase{"LastModified", kDated, true, "Sat, 02 Jan 2027 10:00:00 GMT"},
        FirstCase{"WeakEtagGivesWayToLastModified",
                  "Content-Length: 10\r\nAccept-Ranges: bytes\r\nETag: W/\"v1\"\r\nLast-Modified: x\r\n",
                  true, "x"},
        FirstCase{"WeakEtagAlone", "Content-Length: 10\r\nAccept-Ranges: bytes\r\nETag: W/\"v1\"\r\n", false,
                  ""},
        FirstCase{"NoLength", "Accept-Ranges: bytes\r\nETag: \"v1\"\r\n", false, "\"v1\""},
        FirstCase{
            "ChunkedLengthSaysNothing",
            "Transfer-Encoding: chunked\r\nContent-Length: 10\r\nAccept-Ranges: bytes\r\nETag: \"v1\"\r\n",
            false, "\"v1\""},
        FirstCase{"NoRanges", "Content-Length: 10\r\nETag: \"v1\"\r\n", false, "\"v1\""},
        FirstCase{"RangesNone", "Content-Length: 10\r\nAccept-Ranges: none\r\nETag: \"v1\"\r\n", false,
                  "\"v1\""},
        FirstCase{"BytesAmongUnits", "Content-Length: 10\r\nAccept-Ranges: none, Bytes\r\nETag: \"v1\"\r\n",
                  true, "\"v1\""}),
    [](const ::testing::TestParamInfo<FirstCase>& info) { return std::string(info.param.name); });

TEST(RangeOpenerTest, AsksForTheRestFromThePositionIfStillTheSameVersion) {
  WCHAR text[100];
  // Position 12345 lies beyond the 1000 bytes this answer declares, yet the call succeeds:
  // WriteHeaders does not compare the two.
  ASSERT_TRUE(RangeOpener::WriteHeaders(FirstAnswer(kEtagged), 12345, text, 100));
  EXPECT_EQ(Narrow(text), "Range: bytes=12345-\r\nIf-Range: \"v1\"\r\n");
  // The two lines take 37 characters and a terminator, so a buffer of 20 is refused.
  EXPECT_FALSE(RangeOpener::WriteHeaders(FirstAnswer(kEtagged), 12345, text, 20));
  // A window: the part up to an end.
  ASSERT_TRUE(RangeOpener::WriteHeaders(FirstAnswer(kEtagged), 12345, text, 100, 20000));
  // The end passed in is exclusive while the header's last position is inclusive, so 20000 becomes
  // 19999.
  EXPECT_EQ(Narrow(text), "Range: bytes=12345-19999\r\nIf-Range: \"v1\"\r\n");
}

TEST(RangeOpenerTest, SaysWhereThePartEnds) {
  RangeOpener::Part part;
  // A part that stops short of the total, here 400-699 of 1000, is still accepted. ASSERT keeps
  // `part` from being read when the answer was not taken as one.
  ASSERT_EQ(
      RangeOpener::Check(TextHead("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 400-699/1000\r\n"
                                  "ETag: \"v1\"\r\n")
                             .fields(),
                         FirstAnswer(kEtagged), 400, &part),
      RangeOpener::Answer::kPart);
  EXPECT_EQ(part.first, 400u);
  // One past the header's inclusive 699, the same exclusive convention as the end given to
  // WriteHeaders.
  EXPECT_EQ(part.end, 700u);
  EXPECT_EQ(part.total, 1000u);
}

struct AnswerCase {
  const char* name;
  const char* first;        // the first answer's fields
  std::string answer;       // the reopened request's head
  // The test body fixes byte 400, so a case expecting kPart needs a Content-Range that starts
  // there.
  RangeOpener::Answer end;  // what it is taken for, asked from byte 400
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class RangeOpenerAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(RangeOpenerAnswerTest, SplicesOnlyTheRestOfTheSameVersion) {
  const AnswerCase& c = GetParam();
  // No Part is passed here, as only the verdict matters.
  EXPECT_EQ(RangeOpener::Check(TextHead(c.answer).fields(), FirstAnswer(c.first), 400), c.end);
}

using Answer = RangeOpener::Answer;

// A 206 without Last-Modified is still accepted for a dated version, but one that drops the ETag
// of a tagged version is refused. Bytes 400-1000/1000 fail because the last valid position is 999.
// A 200 is refused since its body starts over at byte 0. Statuses 408, 429 and 503 give kBusy,
// kept apart from the refusals 404 and 416.
INSTANTIATE_TEST_SUITE_P(
    Cases, RangeOpenerAnswerTest,
    ::testing::Values(
        AnswerCase{"ThePart", kEtagged,
                   "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 400-999/1000\r\nETag: \"v1\"\r\n",
                   Answer::kPart},
        AnswerCase{"ThePartByDate", kDated,
                   "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 400-999/1000\r\n"
                   "Last-Modified: Sat, 02 Jan 2027 10:00:00 GMT\r\n",
                   Answer::kPart},
        AnswerCase{"ThePartNamingNoDate", kDated,
                   "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 400-999/1000\r\n", Answer::kPart},
        AnswerCase{"WholeNewAnswer", kEtagged, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nETag: \"v2\"\r\n",
                   Answer::kRefused},
        AnswerCase{"AnotherStart", kEtagged,
                   "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-999/1000\r\nETag: \"v1\"\r\n",
                   Answer::kRefused},
        AnswerCase{"AnotherTotal", kEtagged,
                   "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 400-1099/1100\r\nETag: \"v1\"\r\n",
                   Answer::kRefused},
        AnswerCase{"AnotherEtag", kEtagged,
                   "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 400-999/1000\r\nETag: \"v2\"\r\n",
                   Answer::kRefused},
        AnswerCase{"EtagDropped", kEtagged,
                   "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 400-999/1000\r\n", Answer::kRefused},
        AnswerCase{"AnotherDate", kDated,
                   "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 400-999/1000\r\nLast-Modified: Sun, "
                   "03 Jan 2027\r\n",
                   Answer::kRefused},
        AnswerCase{"NoContentRange", kEtagged, "HTTP/1.1 206 Partial Content\r\nETag: \"v1\"\r\n",
                   Answer::kRefused},
        AnswerCase{"RangeBeyondTotal", kEtagged,
                   "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 400-1000/1000\r\nETag: \"v1\"\r\n",
                   Answer::kRefused},
        AnswerCase{"UnsatisfiableRange", kEtagged,
                   "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */1000\r\n", Answer::kRefused},
        AnswerCase{"Gone", kEtagged, "HTTP/1.1 404 Not Found\r\n", Answer::kRefused},
        AnswerCase{"Unavailable", kEtagged, "HTTP/1.1 503 Service Unavailable\r\n", Answer::kBusy},
        AnswerCase{"TooManyRequests", kEtagged, "HTTP/1.1 429 Too Many Requests\r\n", Answer::kBusy},
        AnswerCase{"RequestTimeout", kEtagged, "HTTP/1.1 408 Request Timeout\r\n", Answer::kBusy}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

}  // namespace
