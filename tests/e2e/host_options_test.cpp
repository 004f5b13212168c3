// inetsrc's answers to a mistyped command line: an unknown option with the one it most
// likely meant, a URL whose scheme is a near miss of http:// or https:// with the URL it
// was meant to be, both before anything is sent; and --version, with the versions the
// libraries under it report.
#include <curl/curl.h>
#include <sqlite3.h>

#include <ostream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "host_fixture.h"
#include "support/http_test_server.h"

namespace host_test {
namespace {

struct MistypedCase {
  const char* name;
  std::vector<std::string> arguments;  // "{address}" stands for the test server's host, port and path
  int exit_code;
  const char* says;  // part of the one line on standard error
};

void PrintTo(const MistypedCase& c, std::ostream* os) { *os << c.name; }

class HostMistypedTest : public InetsrcTest, public ::testing::WithParamInterface<MistypedCase> {};

// One line that says what was meant, the exit code of its kind, and no request sent.
TEST_P(HostMistypedTest, SaysWhatWasMeantAndSendsNothing) {
  test_support::HttpTestServer server;
  ASSERT_TRUE(server.Ok());
  server.Handle("/song.ogg", test_support::Route::File("bytes"));
  const std::string address = "127.0.0.1:" + std::to_string(server.Port()) + "/song.ogg";
  std::vector<std::string> arguments;
  for (std::string argument : GetParam().arguments) {
    for (size_t at = argument.find("{address}"); at != std::string::npos; at = argument.find("{address}"))
      argument.replace(at, 9, address);
    arguments.push_back(argument);
  }
  const std::string out = dir_.File("song.ogg");
  arguments.push_back("-o");
  arguments.push_back(out);
  RunResult result = Run(arguments);
  std::string says = GetParam().says;
  for (size_t at = says.find("{address}"); at != std::string::npos; at = says.find("{address}"))
    says.replace(at, 9, address);
  EXPECT_EQ(result.exit_code, GetParam().exit_code) << result.err;
  EXPECT_NE(result.err.find(says), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
  EXPECT_TRUE(server.Requests().empty()) << server.Requests().front().target;
  EXPECT_FALSE(FileExists(out));
  EXPECT_FALSE(FileExists(out + ".part"));
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, HostMistypedTest,
    ::testing::Values(
        MistypedCase{"SwappedLetters",
                     {"get", "http://{address}", "--outptu", "x"},
                     1,
                     "unknown option '--outptu' for get; did you mean '--output'?"},
        MistypedCase{"WithItsValue",
                     {"get", "http://{address}", "--max-btyes=10"},
                     1,
                     "unknown option '--max-btyes' for get; did you mean '--max-bytes'?"},
        MistypedCase{
            "ABeginning", {"get", "http://{address}", "--pass", "f"}, 1, "did you mean '--password-file'?"},
        MistypedCase{"TwoDashesForOne", {"get", "http://{address}", "--O"}, 1, "did you mean '-O'?"},
        // Before the URL: the URL is then missing too, but the typo is what to mend.
        MistypedCase{"BeforeTheUrl", {"get", "--qiuet", "http://{address}"}, 1, "did you mean '--quiet'?"},
        MistypedCase{"NothingNear",
                     {"get", "http://{address}", "--frobnicate"},
                     1,
                     "unknown option '--frobnicate' for get (inetsrc get --help lists the options)"},
        MistypedCase{
            "OfTheProgram", {"--verison"}, 1, "unknown option '--verison'; did you mean '--version'?"},
        MistypedCase{"OfAnotherCommand",
                     {"filters", "--hlep"},
                     1,
                     "unknown option '--hlep' for filters; did you mean '--help'?"},
        // The URL's scheme, refused before a password would be asked or a request sent.
        MistypedCase{"SchemeLetterMissing",
                     {"get", "htp://{address}"},
                     2,
                     "unsupported URL scheme 'htp'; did you mean 'http://{address}'?"},
        MistypedCase{"SchemeOfHttpsLetterMissing",
                     {"get", "htps://{address}"},
                     2,
                     "did you mean 'https://{address}'?"},
        MistypedCase{"SchemeWithOneSlash",
                     {"get", "http:/{address}"},
                     2,
                     "the URL needs '://' after 'http'; did you mean 'http://{address}'?"},
        MistypedCase{"SchemeWithoutColon", {"get", "http//{address}"}, 2, "did you mean 'http://{address}'?"},
        MistypedCase{
            "NoScheme", {"get", "{address}"}, 2, "the URL has no scheme; did you mean 'http://{address}'?"},
        MistypedCase{"SchemeWithAPasswordToAskFor",
                     {"get", "htp://{address}", "--user", "bob"},
                     2,
                     "did you mean 'http://{address}'?"},
        MistypedCase{"OtherScheme",
                     {"get", "ftp://{address}"},
                     2,
                     "unsupported URL scheme 'ftp' (http and https are supported)"}),
    [](const ::testing::TestParamInfo<MistypedCase>& info) { return std::string(info.param.name); });

// The versions come from the libraries as loaded, the same ones this test asks.
TEST_F(InetsrcTest, VersionNamesTheProgramAndTheLibrariesUnderIt) {
  RunResult result = Run({"--version"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
  std::string tls = curl->ssl_version != nullptr ? curl->ssl_version : "";
  ASSERT_NE(tls.find('/'), std::string::npos) << "this libcurl names no TLS library: " << tls;
  tls[tls.find('/')] = ' ';
  const std::string expected = std::string("inetsrc ") + INETSOURCE_VERSION + "\n" + "libcurl " +
                               curl->version + ": HTTP client\n" + tls + ": TLS, through libcurl\n" +
                               "SQLite " + sqlite3_libversion() + ": registry store\n";
  EXPECT_EQ(result.out, expected);
}

}  // namespace
}  // namespace host_test
