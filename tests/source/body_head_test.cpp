// Finding and reading an answer's head that came as body bytes: behind an interim answer
// the HTTP client took for the final one, or the rest of a head it made up.
#include "source/body_head.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/wide_text.h"

namespace {

using test_support::Narrow;

// Checks BodyHead in two ways. A table of byte strings goes through Find, which tells a complete
// head from the start of one and from bytes that are no head; two further tests fill a BodyHead
// with Take and then query it. In both, a flag says whether the bytes open with a status line or
// with fields only. The queries rely on a Take that succeeded, and those for text go through a
// helper that turns a refusal into "(none)".
struct FindCase {
  const char* name;
  std::string bytes;    // the start of the body
  bool status_line;     // a status line comes first
  BodyHead::Scan scan;  // what they are
  std::size_t size;     // the head's length when complete
};

// gtest picks this up by argument-dependent lookup; without it, a failing case would be printed as
// the record's raw bytes.
void PrintTo(const FindCase& c, std::ostream* os) { *os << c.name; }

class BodyHeadFindTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(BodyHeadFindTest, TellsAHeadFromABodyAsEarlyAsItCan) {
  const FindCase& c = GetParam();
  DWORD size = 0;
  EXPECT_EQ(BodyHead::Find(reinterpret_cast<const BYTE*>(c.bytes.data()), static_cast<DWORD>(c.bytes.size()),
                           c.status_line, &size),
            c.scan);
  // The length has a meaning only for a complete head, so the 0 in the other rows is a filler and
  // is not compared.
  if (c.scan == BodyHead::Scan::kComplete) {
    EXPECT_EQ(size, c.size);
  }
}

using Scan = BodyHead::Scan;

// The length runs to the end of the empty line and leaves the body out: in FinalHead 17 + 19 + 2 =
// 38, without "hello". The flag changes the verdict: an empty line first is no head where a status
// line is due, but a complete head of 2 bytes where only fields are. "Hello" may still become a
// field name, so it is incomplete; the space in "Hello world" rules that out. Strings with a NUL
// inside pass their length, since the constructor would otherwise stop there.
INSTANTIATE_TEST_SUITE_P(
    Starts, BodyHeadFindTest,
    ::testing::Values(FindCase{"FinalHead", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", true,
                               Scan::kComplete, 38},
                      FindCase{"BareLineFeeds", "HTTP/1.1 200 OK\nA: b\n\nrest", true, Scan::kComplete, 22},
                      FindCase{"StatusLineAlone", "HTTP/1.0 200 OK\r\n\r\n", true, Scan::kComplete, 19},
                      FindCase{"NoReason", "HTTP/1.1 204\r\n\r\n", true, Scan::kComplete, 16},
                      FindCase{"HalfAStatusLine", "HTTP/1.", true, Scan::kIncomplete, 0},
                      FindCase{"HalfAField", "HTTP/1.1 200 OK\r\nConte", true, Scan::kIncomplete, 0},
                      FindCase{"CrBeforeItsLf", "HTTP/1.1 200 OK\r", true, Scan::kIncomplete, 0},
                      FindCase{"NotHttp", "SSH-2.0-OpenSSH_9.2\r\n", true, Scan::kNotAHead, 0},
                      FindCase{"StatusCodeNotDigits", "HTTP/1.1 2OO OK\r\n\r\n", true, Scan::kNotAHead, 0},
                      FindCase{"EmptyLineForAStatusLine", "\r\n\r\n", true, Scan::kNotAHead, 0},
                      FindCase{"IcyHeadRest", "icy-name: Radio\r\nContent-Type: audio/mpeg\r\n\r\n\x01\x02",
                               false, Scan::kComplete, 45},
                      FindCase{"EmptyLineAlone", std::string("\r\n\0\1", 4), false, Scan::kComplete, 2},
                      FindCase{"FoldedContinuation", "A: b\r\n  c\r\n\r\n", false, Scan::kComplete, 13},
                      FindCase{"FoldBeforeAnyField", " x\r\n\r\n", false, Scan::kNotAHead, 0},
                      FindCase{"SpaceBeforeTheColon", "Name : v\r\n\r\n", false, Scan::kNotAHead, 0},
                      FindCase{"ControlInAValue", "A: b\x1b[2Jc\r\n\r\n", false, Scan::kNotAHead, 0},
                      FindCase{"BareCrInAValue", "A: b\rc\r\n\r\n", false, Scan::kNotAHead, 0},
                      FindCase{"BinaryBody", std::string("\0\1\2OggS", 7), false, Scan::kNotAHead, 0},
                      FindCase{"TextBody", "Hello world\r\n", false, Scan::kNotAHead, 0},
                      FindCase{"AWordSoFar", "Hello", false, Scan::kIncomplete, 0}),
    [](const ::testing::TestParamInfo<FindCase>& info) { return std::string(info.param.name); });

// The capacity handed on counts WCHARs with the terminator and must not exceed the 256 of the
// local buffer. "(none)" stands for a missing value as well as for one that does not fit.
std::string Text(const BodyHead& head, DWORD query, DWORD chars = 256) {
  WCHAR text[256];
  if (!head.Text(query, text, chars)) return "(none)";
  return Narrow(text);
}

TEST(BodyHeadText, AnswersAsTheClientsQueriesWould) {
  const std::string bytes =
      "HTTP/1.1 404 Not Found\r\ncontent-LENGTH:  12 \r\nETag: \"v1\"\r\nLocation: /next\r\n\tfolded\r\n"
      "Transfer-Encoding: gzip, chunked\r\nETag: \"second\"\r\n\r\n";
  BodyHead head;
  // An assertion that ends the test, because the queries below mean nothing on a head that was not
  // taken.
  ASSERT_TRUE(head.Take(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()), true));
  EXPECT_EQ(head.Status(), 404u);
  EXPECT_EQ(Text(head, HTTP_QUERY_VERSION), "HTTP/1.1");
  EXPECT_EQ(Text(head, HTTP_QUERY_STATUS_TEXT), "Not Found");
  EXPECT_EQ(Text(head, HTTP_QUERY_CONTENT_LENGTH), "12");  // names without case, no white space
  EXPECT_EQ(Text(head, HTTP_QUERY_ETAG), "\"v1\"");        // the first of two
  // The folded line after Location is not joined to the value: only the field's first line counts.
  EXPECT_EQ(Text(head, HTTP_QUERY_LOCATION), "/next");
  EXPECT_EQ(Text(head, HTTP_QUERY_TRANSFER_ENCODING), "gzip, chunked");
  EXPECT_EQ(Text(head, HTTP_QUERY_LAST_MODIFIED), "(none)");
  EXPECT_EQ(Text(head, HTTP_QUERY_STATUS_TEXT, 9), "(none)");  // "Not Found" and its terminator need 10
  // The prefix is compared without case too, so "ETA" finds ETag.
  EXPECT_TRUE(head.NamesFieldStartingWith("ETA"));
  EXPECT_FALSE(head.NamesFieldStartingWith("icy-"));
}

TEST(BodyHeadText, AHeadWithoutAStatusLineHasFieldsOnly) {
  const std::string bytes = "icy-name: Radio One\r\nicy-br: 128\r\n\r\n";
  BodyHead head;
  ASSERT_TRUE(
      head.Take(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()), false));
  // With no status line there is no code to report, and 0 stands for that.
  EXPECT_EQ(head.Status(), 0u);
  EXPECT_EQ(Text(head, HTTP_QUERY_STATUS_TEXT), "(none)");
  EXPECT_TRUE(head.NamesFieldStartingWith("ICY-"));
}

}  // namespace
