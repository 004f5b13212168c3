// The length a response announces, as the host reads it once Load is done:
// GetTotalLength gives the Content-Length when it fits 32 bits (else 0), QueryProgress's
// total the whole of it, and nothing has been delivered yet.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/transfer_fixture.h"

namespace test_support {
namespace {

struct LengthCase {
  const char* name;
  std::string fields;  // the answer's framing fields, each ending in CRLF
  ULONG total_length;  // GetTotalLength
  LONGLONG progress;   // QueryProgress's total
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class LengthTest : public TransferFixture, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(LengthTest, IsReportedAfterLoad) {
  // A few body bytes, then silence: the body is not needed to know its length.
  std::string body = PatternBytes(100, 71);
  if (GetParam().fields.find("chunked") != std::string::npos) body = "64\r\n" + body + "\r\n";
  server_.Handle("/f", Answer().Bytes("HTTP/1.1 200 OK\r\n" + GetParam().fields + "\r\n" + body).Stall());
  ASSERT_EQ(Load(server_.Url("/f")), S_OK);
  EXPECT_EQ(TotalLength(), GetParam().total_length);
  LONGLONG total = -1;
  LONGLONG current = -1;
  Progress(&total, &current);
  EXPECT_EQ(total, GetParam().progress);
  EXPECT_EQ(current, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, LengthTest,
    ::testing::Values(LengthCase{"Small", "Content-Length: 100000\r\n", 100000, 100000},
                      LengthCase{"LargestThatFits", "Content-Length: 4294967295\r\n", 4294967295u,
                                 4294967295},
                      LengthCase{"OneTooLarge", "Content-Length: 4294967296\r\n", 0, 4294967296},
                      LengthCase{"FiveGiB", "Content-Length: 5368709120\r\n", 0, 5368709120},
                      LengthCase{"Chunked", "Transfer-Encoding: chunked\r\n", 0, 0},
                      LengthCase{"UntilClose", "Connection: close\r\n", 0, 0}),
    [](const ::testing::TestParamInfo<LengthCase>& info) { return info.param.name; });

TEST_F(TransferFixture, ALaterLoadForgetsTheEarlierLength) {
  server_.Handle("/long", Answer::File(PatternBytes(50000, 72)));
  server_.Handle("/chunked", Answer::Chunked(PatternBytes(50000, 73), {1000}));
  ASSERT_EQ(Load(server_.Url("/long")), S_OK);
  EXPECT_EQ(TotalLength(), 50000u);
  ASSERT_EQ(Load(server_.Url("/chunked")), S_OK);
  EXPECT_EQ(TotalLength(), 0u);
  LONGLONG total = -1;
  LONGLONG current = -1;
  Progress(&total, &current);
  EXPECT_EQ(total, 0);
}

}  // namespace
}  // namespace test_support
