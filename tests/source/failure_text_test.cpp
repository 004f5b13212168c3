// Why a Load failed, in the words of the error object, and the words a host finds for the
// same code: the HTTP client's codes have one table of words on every target, so a host
// never falls back to a bare number for a code the filter reports (Wine's WinINet has no
// text of its own for several of them).
#include "source/failure_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/messages.h"

namespace {

struct FailureCase {
  const char* name;
  DWORD code;         // the HTTP client's (or the system's) error
  const char* words;  // the error object's description
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailureTextTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureTextTest, TheFilterSaysItInWords) {
  EXPECT_STREQ(FailureTextOf(GetParam().code), GetParam().words);
}

// The host's words come from the system where it has some (Windows' own WinINet text),
// else from the same table: never empty, never a number.
TEST_P(FailureTextTest, TheHostHasWordsForIt) {
  std::string words = platform::ErrorMessage(HRESULT_FROM_WIN32(GetParam().code));
  EXPECT_FALSE(words.empty());
  EXPECT_EQ(words.find("0x"), std::string::npos) << words;
}

INSTANTIATE_TEST_SUITE_P(
    Codes, FailureTextTest,
    ::testing::Values(
        FailureCase{"Reset", ERROR_INTERNET_CONNECTION_RESET, "connection reset"},
        FailureCase{"ClosedEarly", ERROR_INTERNET_CONNECTION_ABORTED, "connection closed by the server"},
        FailureCase{"Refused", ERROR_INTERNET_CANNOT_CONNECT, "connection refused"},
        FailureCase{"TimedOut", ERROR_INTERNET_TIMEOUT, "timed out"},
        FailureCase{"HostNotFound", ERROR_INTERNET_NAME_NOT_RESOLVED, "host not found"},
        FailureCase{"NotHttp", ERROR_HTTP_INVALID_SERVER_RESPONSE, "invalid answer from the server"},
        FailureCase{"HeadTooLarge", ERROR_WINHTTP_HEADER_SIZE_OVERFLOW,
                    "the server's answer head is too large"},
        FailureCase{"Untrusted", ERROR_INTERNET_INVALID_CA, "certificate not trusted"},
        FailureCase{"OtherHost", ERROR_INTERNET_SEC_CERT_CN_INVALID, "certificate is for another host"},
        FailureCase{"TlsFailed", ERROR_INTERNET_SECURITY_CHANNEL_ERROR, "secure connection failed"},
        FailureCase{"Redirects", ERROR_HTTP_REDIRECT_FAILED,
                    "too many redirects, or a redirect to another scheme"},
        FailureCase{"BadUrl", ERROR_INTERNET_INVALID_URL, "not a valid URL"},
        FailureCase{"Scheme", ERROR_INTERNET_UNRECOGNIZED_SCHEME, "unsupported URL scheme"},
        FailureCase{"Cancelled", ERROR_INTERNET_OPERATION_CANCELLED, "cancelled"},
        FailureCase{"Memory", ERROR_NOT_ENOUGH_MEMORY, "out of memory"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(FailureTextOtherTest, ACodeWithoutWordsOfItsOwnGetsGeneralOnes) {
  EXPECT_STREQ(FailureTextOf(ERROR_INVALID_DATA), "the request failed");
}

}  // namespace
