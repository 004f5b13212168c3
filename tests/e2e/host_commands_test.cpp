// inetsrc's commands besides the transfer itself: the command line, registration, the
// filter list, the demo, and the progress line on a terminal.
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
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class HostUsageTest : public InetsrcTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(HostUsageTest, WrongCommandLinesExitWithOne) {
  RunResult result = Run(GetParam().arguments);
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_FALSE(result.err.empty());
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, HostUsageTest,
    ::testing::Values(
        UsageCase{"NoCommand", {}}, UsageCase{"UnknownCommand", {"fetch", "http://x/"}},
        UsageCase{"GetWithoutUrl", {"get"}},
        UsageCase{"NegativeMaxBytes", {"get", "http://127.0.0.1:1/", "--max-bytes", "-5"}},
        UsageCase{"ZeroSeconds", {"get", "http://127.0.0.1:1/", "--seconds", "0"}},
        UsageCase{"PasswordFileWithoutUser", {"get", "http://127.0.0.1:1/", "--password-file", "f"}},
        UsageCase{"UserWithoutPasswordOffTerminal", {"get", "http://127.0.0.1:1/", "--user", "bob"}},
        UsageCase{"UnreadablePasswordFile",
                  {"get", "http://127.0.0.1:1/", "--user", "bob", "--password-file", "/nonexistent"}},
        UsageCase{"ExtraArgument", {"filters", "more"}}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

TEST_F(InetsrcTest, HelpAndVersionSucceed) {
  RunResult help = Run({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  for (const char* command : {"get", "register", "unregister", "filters", "demo"}) {
    EXPECT_NE(help.out.find(command), std::string::npos) << command;
  }
  RunResult version = Run({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out.rfind("inetsrc ", 0), 0u) << version.out;
}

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
  RunResult get = Run({"get", "http://127.0.0.1:1/x", "-o", out});
  EXPECT_EQ(get.exit_code, 4);
  EXPECT_NE(get.err.find("inetsrc register"), std::string::npos) << get.err;
  EXPECT_FALSE(FileExists(out));
  EXPECT_FALSE(FileExists(out + ".part"));
}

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
}

// On a terminal the progress line is rewritten in place; it never scrolls, and --quiet
// shows none.
TEST_F(InetsrcTest, ProgressLineStaysOnOneLine) {
  test_support::HttpTestServer server;
  ASSERT_TRUE(server.Ok());
  const std::string body = RandomBytes(40000, 5);
  // The first bytes, then silence until --seconds ends the run: long enough for several
  // updates of the line.
  server.Handle("/stall", test_support::Route::Stall(body, 1u << 20));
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
    size_t first_line_end = seen.find('\n');
    ASSERT_NE(first_line_end, std::string::npos) << seen;
    EXPECT_EQ(first_line_end, seen.size() - 1) << "more than one line: " << seen;
    EXPECT_NE(seen.find("inetsrc: "), std::string::npos) << seen;
  }
  server.Stop();
}

}  // namespace
}  // namespace host_test
