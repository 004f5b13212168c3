// inetsrc's commands besides the transfer itself: the command line, registration, the
// filter list, the demo, and the progress line on a terminal.
#include <sys/stat.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "host_fixture.h"
#include "support/http_test_server.h"

namespace host_test {
namespace {

struct UsageCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* says;  // part of the message
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in failure messages
// instead of the struct's raw bytes.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

// The inherited SetUp registers the library before each case, so the errors seen here come from
// the command line and not from a missing registration.
class HostUsageTest : public InetsrcTest, public ::testing::WithParamInterface<UsageCase> {};

// A wrong command line: exit 1 and one short line that says what is wrong.
TEST_P(HostUsageTest, WrongCommandLinesExitWithOne) {
  RunResult result = Run(GetParam().arguments);
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_NE(result.err.find(GetParam().says), std::string::npos) << result.err;
  // The first line end must also be the last character. With empty output both sides would be npos
  // and this would pass; the search for the expected text above is what catches that.
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
  EXPECT_LT(result.err.size(), 200u) << "not short: " << result.err;
}

// 300 digits overflow a 64-bit integer but still fit a double, whose limit is near 1.8e308, so the
// value is well-formed and merely out of range, both as a size and as a number of seconds.
const std::string kHugeNumber(300, '9');

INSTANTIATE_TEST_SUITE_P(
    CommandLines, HostUsageTest,
    ::testing::Values(
        UsageCase{"NoCommand", {}, "subcommand is required"},
        UsageCase{"UnknownCommand", {"fetch", "http://x/"}, "unknown command 'fetch'"},
        UsageCase{"MisspeltCommand", {"gett", "http://x/"}, "unknown command 'gett'; did you mean 'get'?"},
        UsageCase{"GetWithoutUrl", {"get"}, "URL is required"},
        UsageCase{"NegativeMaxBytes", {"get", "http://127.0.0.1:1/", "--max-bytes=-5"}, "is not a size"},
        UsageCase{"WordForMaxBytes", {"get", "http://127.0.0.1:1/", "--max-bytes", "lots"}, "is not a size"},
        UsageCase{"HugeMaxBytes", {"get", "http://127.0.0.1:1/", "--max-bytes", kHugeNumber}, "is too large"},
        UsageCase{"HugeMaxBytesWithSuffix",
                  {"get", "http://127.0.0.1:1/", "--max-bytes", "99999999T"},
                  "is too large"},
        UsageCase{"ZeroSeconds", {"get", "http://127.0.0.1:1/", "--seconds", "0"}, "must be more than 0"},
        UsageCase{
            "WordForSeconds", {"get", "http://127.0.0.1:1/", "--seconds", "soon"}, "not a number of seconds"},
        UsageCase{"HugeSeconds", {"get", "http://127.0.0.1:1/", "--seconds", kHugeNumber}, "is too long"},
        UsageCase{"PasswordFileWithoutUser",
                  {"get", "http://127.0.0.1:1/", "--password-file", "f"},
                  "needs --user"},
        UsageCase{"UserWithoutPasswordOffTerminal",
                  {"get", "http://127.0.0.1:1/", "--user", "bob"},
                  "--password-file"},
        UsageCase{"UnreadablePasswordFile",
                  {"get", "http://127.0.0.1:1/", "--user", "bob", "--password-file", "/nonexistent"},
                  "cannot read the password file"},
        UsageCase{"ExtraArgument", {"filters", "more"}, "more"},
        UsageCase{"PlayWithoutUrl", {"play", "--null"}, "URL is required"},
        // The Linux platform layer has no parsers: said before anything is fetched.
        UsageCase{
            "PlayWithoutParsers", {"play", "--null", "http://127.0.0.1:1/a.wav"}, "this platform has none"}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

TEST_F(InetsrcTest, HelpAndVersionSucceed) {
  RunResult help = Run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  for (const char* command : {"get", "register", "unregister", "filters", "demo"}) {
    EXPECT_NE(help.out.find(command), std::string::npos) << command;
  }
  for (const char* variable : {"INETSOURCE_REGISTRY", "INETSOURCE_CA_FILE", "SSL_CERT_FILE", "http_proxy"}) {
    EXPECT_NE(help.out.find(variable), std::string::npos) << variable;
  }
  RunResult version = Run({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(version.out.rfind("inetsrc ", 0), 0u) << version.out;
}

// SetUp has already registered the library, so the first listing must show the filter. The same
// class ID is then looked for after unregistering, which proves that its absence is due to that
// command.
TEST_F(InetsrcTest, RegistrationShowsInTheFilterListAndUnregistrationUndoesIt) {
  RunResult listed = Run({"filters"});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_NE(listed.out.find("{F07F3D71-F0B7-476C-A415-A8C33BF5B856}"), std::string::npos) << listed.out;

  RunResult unregistered = Run({"unregister", INETSOURCE_LIBRARY_PATH});
  ASSERT_EQ(unregistered.exit_code, 0) << unregistered.err;
  RunResult after = Run({"filters"});
  ASSERT_EQ(after.exit_code, 0) << after.err;
  EXPECT_EQ(after.out.find("{F07F3D71-F0B7-476C-A415-A8C33BF5B856}"), std::string::npos) << after.out;

  // Without registration, get says what to do, and exits before anything is fetched.
  std::string out = dir_.File("never.out");
  // Exit code 4 sets this apart from a URL that fails to open, which ends with 2. Nothing is
  // expected to answer on port 1, so a get that went on to fetch would show the wrong code.
  RunResult get = Run({"get", "http://127.0.0.1:1/x", "-o", out});
  EXPECT_EQ(get.exit_code, 4);
  EXPECT_NE(get.err.find("inetsrc register"), std::string::npos) << get.err;
  EXPECT_FALSE(FileExists(out));
  EXPECT_FALSE(FileExists(out + ".part"));
}

// Covers two different failures: a file that exists but cannot be loaded as a library, and a path
// where there is no file. Both must give the same exit code and a message with the program's
// prefix.
TEST_F(InetsrcTest, RegisteringSomethingThatIsNotTheLibraryFails) {
  WriteFile(dir_.File("not-a-library.so"), "plain text");
  for (const std::string& library : {dir_.File("not-a-library.so"), dir_.File("missing.so")}) {
    RunResult result = Run({"register", library});
    EXPECT_EQ(result.exit_code, 4) << library;
    EXPECT_NE(result.err.find("inetsrc: "), std::string::npos);
  }
}

TEST_F(InetsrcTest, DemoFetchesTheSampleUnchanged) {
  // The demo keeps to a registry of its own: it must not need, or touch, ours.
  RunResult result = Run({"demo"}, std::chrono::seconds(60));
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("audio/ogg"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("matches the sample byte for byte"), std::string::npos) << result.out;
  // Checks the decoded audio as well as the bytes: 4.00 s at 44100 Hz is 176400 samples of the one
  // channel.
  EXPECT_NE(result.out.find("decodes as Ogg Vorbis (libvorbisfile): 1 channel, 44100 Hz, 4.00 s"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("temporary registry"), std::string::npos) << result.out;
  // The leading space keeps "unregister" from matching, and the line end requires the command to
  // finish the line. What stands before the space, the way the program is called, is left open.
  EXPECT_NE(result.out.find(" register\n"), std::string::npos) << "the next commands: " << result.out;
  EXPECT_NE(result.out.find(" get URL -o FILE\n"), std::string::npos) << result.out;
}

// A copy of inetsrc without the demo's module says why there is no demo, and registers
// nothing; the other commands work without the module.
TEST_F(InetsrcTest, DemoWithoutItsModuleSaysWhyAndRegistersNothing) {
  // The new directory holds nothing but the copy, so no module lies beside it.
  const std::string alone = dir_.File("alone");
  ASSERT_EQ(mkdir(alone.c_str(), 0700), 0);
  const std::string copy = alone + "/inetsrc";
  WriteFile(copy, ReadFile(INETSRC_PATH));
  // WriteFile creates an ordinary file without execute permission, so the copy could not be
  // started without this.
  ASSERT_EQ(chmod(copy.c_str(), 0700), 0);
  // Run starts the program at INETSRC_PATH, so the copy is started by hand with the same registry
  // settings.
  ChildProcess::Options options = OptionsFor("alone");
  ChildProcess demo(copy, {"demo"}, options);
  EXPECT_EQ(demo.Wait(std::chrono::seconds(60)), 4);
  const std::string err = ReadFile(options.stderr_path);
  EXPECT_NE(err.find("inetsrc: the demo is not available: its module "), std::string::npos) << err;
  EXPECT_NE(err.find("nothing was registered"), std::string::npos) << err;
  // A tag of its own gives this child separate output files, leaving the demo's messages as they
  // were.
  ChildProcess filters(copy, {"filters"}, OptionsFor("alone-filters"));
  EXPECT_EQ(filters.Wait(std::chrono::seconds(60)), 0);
}

// On a terminal the progress line is rewritten in place; it never scrolls, and --quiet
// shows none.
TEST_F(InetsrcTest, ProgressLineStaysOnOneLine) {
  test_support::HttpTestServer server;
  ASSERT_TRUE(server.Ok());
  const std::string body = RandomBytes(40000, 5);
  // The first bytes, then silence until --seconds ends the run: long enough for several
  // updates of the line.
  server.Handle("/stall", test_support::Answer::LengthHead(1u << 20).Bytes(body).Stall());
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "progress");
    ChildProcess::Options options = OptionsFor(quiet ? "quiet" : "progress");
    options.stderr_on_terminal = true;
    std::vector<std::string> arguments = {"get", server.Url("/stall"), "-o", dir_.File("p.out"), "--seconds",
                                          "1.5"};
    if (quiet) arguments.push_back("--quiet");
    ChildProcess child(INETSRC_PATH, arguments, options);
    ASSERT_EQ(child.Wait(std::chrono::seconds(20)), 0) << child.TerminalOutput();
    const std::string& seen = child.TerminalOutput();
    if (quiet) {
      EXPECT_EQ(seen, "");
      continue;
    }
    // Progress updates begin with a carriage return; the only line end is the summary's.
    EXPECT_NE(seen.find("\r"), std::string::npos) << seen;
    EXPECT_NE(seen.find("B/s"), std::string::npos) << seen;
    // The server announced 1 MiB: the line shows the total and the share of it.
    EXPECT_NE(seen.find(" of 1.0 MiB"), std::string::npos) << seen;
    EXPECT_NE(seen.find("%"), std::string::npos) << seen;
    size_t first_line_end = seen.find('\n');
    ASSERT_NE(first_line_end, std::string::npos) << seen;
    EXPECT_EQ(first_line_end, seen.size() - 1) << "more than one line: " << seen;
    EXPECT_NE(seen.find("inetsrc: "), std::string::npos) << seen;
  }
  server.Stop();
}

// While the URL opens, the line says so, and it is cleared before the message.
TEST_F(InetsrcTest, ProgressLineSaysConnectingWhileTheUrlOpens) {
  // A bare listening socket is enough: the kernel completes the connection from the backlog, so
  // the client connects and then waits for a response that does not come.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);  // never answered
  // The port was left at 0, so bind picked a free one; getsockname reads it back into address for
  // the URL.
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  ChildProcess::Options options = OptionsFor("connecting");
  options.stderr_on_terminal = true;
  std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  ChildProcess child(INETSRC_PATH, {"get", url, "-o", dir_.File("c.out"), "--seconds", "1"}, options);
  // The time limit passes before the URL has opened, so this is an open failure and not a
  // shortened download.
  EXPECT_EQ(child.Wait(std::chrono::seconds(20)), 2);
  // Closed only after the child has ended: closing earlier would reset the waiting connection and
  // end the run for another reason.
  close(listener);
  const std::string& seen = child.TerminalOutput();
  EXPECT_NE(seen.find("connecting"), std::string::npos) << seen;
  size_t message = seen.find("inetsrc: ");
  ASSERT_NE(message, std::string::npos) << seen;
  EXPECT_EQ(seen.find('\n'), seen.size() - 1) << "more than one line: " << seen;
  // Looks backwards from the message for the nearest carriage return, which must be the character
  // just before it: a message at 40 needs one at 39. Any progress text left between the two would
  // fail this.
  EXPECT_EQ(seen.rfind('\r', message), message - 1) << "the line was not cleared first: " << seen;
}

}  // namespace
}  // namespace host_test
