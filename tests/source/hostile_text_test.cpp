// What a hostile server's words become in a failed Load's error object: its reason phrase
// printable (control characters written out as \xHH, other text kept), a head too large
// for the HTTP client said in words of its own, and a reset said as one.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/transfer_fixture.h"

namespace test_support {
namespace {

struct TextCase {
  const char* name;
  Answer answer;            // what the server sends, whatever was asked
  HRESULT load;             // what Load answers
  std::string description;  // the error object's; "" when Load succeeds
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// Header fields of about 1000 bytes each, `bytes` of them in all.
std::string Fields(std::size_t bytes) {
  std::string fields;
  for (int i = 0; fields.size() < bytes; ++i)
    fields += "X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'f') + "\r\n";
  return fields;
}

std::vector<TextCase> Cases() {
  const std::string empty = "Content-Length: 0\r\n\r\n";
  const std::string hello = "Content-Length: 5\r\n\r\nhello";
  const std::string too_large = "the server's answer head is too large";
  return {
      {"ReasonWithTerminalCommands",
       Answer().Bytes("HTTP/1.1 404 Not\x1b]0;pwned\x07 Fo\x08und\x1b[2J\rgone\r\n" + empty).Close(), E_FAIL,
       "HTTP 404 Not\\x1B]0;pwned\\x07 Fo\\x08und\\x1B[2J\\x0Dgone"},
      {"ReasonWithDeleteAndC1",
       Answer()
           .Bytes("HTTP/1.1 500 a\x7f\xc2\x9b"
                  "2J\r\n" +
                  empty)
           .Close(),
       E_FAIL, "HTTP 500 a\\x7F\\x9B2J"},
      {"ReasonInUtf8", Answer().Bytes("HTTP/1.1 404 N\xc3\xa3o encontrado\r\n" + empty).Close(), E_FAIL,
       "HTTP 404 N\xc3\xa3o encontrado"},
      {"HeadLineOfTenMiB",
       Answer().Bytes("HTTP/1.1 200 OK\r\nX-Huge: " + std::string(10 << 20, 'h') + "\r\n" + hello).Close(),
       E_FAIL, too_large},
      {"HeadOverOneMiB", Answer().Bytes("HTTP/1.1 200 OK\r\n" + Fields(1 << 20) + hello).Close(), E_FAIL,
       too_large},
      {"HeadOf200KiBIsTaken", Answer().Bytes("HTTP/1.1 200 OK\r\n" + Fields(200 << 10) + hello).Close(), S_OK,
       ""},
      {"IcyHeadOver64KiB", Answer().Bytes("ICY 200 OK\r\n" + Fields(70 << 10) + "\r\nstream").Close(), E_FAIL,
       too_large},
      {"ResetInTheHead", Answer().Bytes("HTTP/1.1 200 OK\r\nContent-Le").Reset(), E_FAIL, "connection reset"},
  };
}

class HostileTextTest : public TransferFixture, public ::testing::WithParamInterface<TextCase> {};

TEST_P(HostileTextTest, TheErrorObjectSaysItPrintably) {
  const TextCase& c = GetParam();
  server_.Handle("/h", c.answer);
  ASSERT_EQ(Load(server_.Url("/h")), c.load);
  if (SUCCEEDED(c.load)) return;
  std::string description = ErrorDescription();
  EXPECT_EQ(description, c.description);
  for (char byte : description) {
    auto code = static_cast<unsigned char>(byte);
    EXPECT_FALSE(code < 0x20 || code == 0x7F) << "a control character in: " << description;
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, HostileTextTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TextCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace test_support
