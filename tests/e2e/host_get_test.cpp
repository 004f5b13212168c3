// inetsrc get against real servers on loopback: nginx for whole files, the scripted
// test server for stalls and credentials.
#include <signal.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "host_fixture.h"
#include "support/http_test_server.h"

namespace host_test {
namespace {

constexpr size_t kLargeSize = 64u << 20;

// One nginx and one 64 MiB file for the whole suite.
class HostGetTest : public InetsrcTest {
 protected:
  static void SetUpTestSuite() {
    www_ = new TempDir;
    large_ = new std::string(RandomBytes(kLargeSize, 64));
    WriteFile(www_->File("large.bin"), *large_);
    WriteFile(www_->File("small.bin"), large_->substr(0, 20000));
    nginx_ = new Nginx(www_->Path());
  }
  static void TearDownTestSuite() {
    delete nginx_;
    delete large_;
    delete www_;
  }
  void SetUp() override {
    InetsrcTest::SetUp();
    ASSERT_NE(nginx_->Port(), 0) << "nginx did not start";
  }

  // Neither the file nor its partial form is there.
  void ExpectNoOutput(const std::string& path) {
    EXPECT_FALSE(FileExists(path)) << path;
    EXPECT_FALSE(FileExists(path + ".part")) << path << ".part";
  }

  static TempDir* www_;
  static std::string* large_;
  static Nginx* nginx_;
};

TempDir* HostGetTest::www_ = nullptr;
std::string* HostGetTest::large_ = nullptr;
Nginx* HostGetTest::nginx_ = nullptr;

TEST_F(HostGetTest, LargeFileArrivesIdenticalInAFile) {
  std::string out = dir_.File("large.out");
  RunResult result = Run({"get", nginx_->Url("/large.bin"), "-o", out});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  std::string written = ReadFile(out);
  EXPECT_EQ(written.size(), kLargeSize);
  EXPECT_TRUE(written == *large_) << "the file differs from what nginx served";
  EXPECT_FALSE(FileExists(out + ".part"));
  // The summary, on standard error: one line with the byte count.
  EXPECT_NE(result.err.find(std::to_string(kLargeSize) + " bytes"), std::string::npos) << result.err;
  EXPECT_EQ(result.out, "");
}

TEST_F(HostGetTest, LargeFileArrivesIdenticalOnStandardOutput) {
  RunResult result = Run({"get", nginx_->Url("/large.bin"), "-o", "-", "--quiet"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out.size(), kLargeSize);
  EXPECT_TRUE(result.out == *large_) << "standard output differs from what nginx served";
  EXPECT_EQ(result.err, "") << "--quiet prints nothing on success";
}

TEST_F(HostGetTest, ReplacesAnExistingFile) {
  std::string out = dir_.File("small.out");
  WriteFile(out, std::string(100000, 'x'));  // longer than what comes
  RunResult result = Run({"get", nginx_->Url("/small.bin"), "-o", out, "--quiet"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(ReadFile(out) == large_->substr(0, 20000));
}

TEST_F(HostGetTest, WritesIntoAPipeAndLeavesItAPipe) {
  // A special file (a pipe here, /dev/null in use) is written as it is: renaming a
  // partial file over it would replace it with a regular file.
  std::string out = dir_.File("pipe");
  ASSERT_EQ(mkfifo(out.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = ReadFile(out); });
  RunResult result = Run({"get", nginx_->Url("/small.bin"), "-o", out, "--quiet"});
  reader.join();
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(received == large_->substr(0, 20000));
  struct stat status {};
  ASSERT_EQ(stat(out.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  EXPECT_FALSE(FileExists(out + ".part"));
}

// --max-bytes writes exactly that prefix, whatever its place in a sample; a size may
// carry a binary suffix.
struct MaxBytes {
  const char* name;
  const char* given;  // on the command line
  size_t bytes;       // what that is
};

void PrintTo(const MaxBytes& c, std::ostream* os) { *os << c.name; }

class HostMaxBytesTest : public HostGetTest, public ::testing::WithParamInterface<MaxBytes> {};

TEST_P(HostMaxBytesTest, WritesExactlyThePrefix) {
  const size_t limit = GetParam().bytes;
  for (const bool to_stdout : {false, true}) {
    SCOPED_TRACE(to_stdout ? "standard output" : "file");
    std::string out = dir_.File("prefix.out");
    std::vector<std::string> arguments = {"get", nginx_->Url("/large.bin"), "--max-bytes", GetParam().given,
                                          "-o",  to_stdout ? "-" : out};
    RunResult result = Run(arguments);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::string written = to_stdout ? result.out : ReadFile(out);
    EXPECT_EQ(written.size(), limit);
    EXPECT_TRUE(written == large_->substr(0, limit));
    EXPECT_FALSE(FileExists(out + ".part"));
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, HostMaxBytesTest,
                         ::testing::Values(MaxBytes{"Million", "1000000", 1000000},
                                           MaxBytes{"OneSample", "8192", 8192},
                                           MaxBytes{"OneSampleAndOne", "8193", 8193}, MaxBytes{"One", "1", 1},
                                           MaxBytes{"Zero", "0", 0}, MaxBytes{"EightK", "8K", 8192},
                                           MaxBytes{"OneAndAHalfMiB", "1.5MiB", 1572864}),
                         [](const ::testing::TestParamInfo<MaxBytes>& info) {
                           return std::string(info.param.name);
                         });

// Whatever keeps the URL from opening: exit 2, one line, and no file left behind.
struct OpenFailure {
  const char* name;
  std::string (*url)(const Nginx& nginx);
};

void PrintTo(const OpenFailure& c, std::ostream* os) { *os << c.name; }

class HostOpenFailureTest : public HostGetTest, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(HostOpenFailureTest, ExitsWithTwoAndLeavesNoFile) {
  std::string out = dir_.File("failed.out");
  RunResult result = Run({"get", GetParam().url(*nginx_), "-o", out});
  EXPECT_EQ(result.exit_code, 2) << result.err;
  ExpectNoOutput(out);
  ASSERT_FALSE(result.err.empty());
  EXPECT_EQ(result.err.rfind("inetsrc: ", 0), 0u) << result.err;
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Urls, HostOpenFailureTest,
    ::testing::Values(OpenFailure{"NotFound", [](const Nginx& n) { return n.Url("/missing.bin"); }},
                      OpenFailure{"UnreachablePort",
                                  [](const Nginx&) {
                                    return "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/x";
                                  }},
                      OpenFailure{"MalformedUrl",
                                  [](const Nginx&) { return std::string("http//no-scheme"); }}),
    [](const ::testing::TestParamInfo<OpenFailure>& info) { return std::string(info.param.name); });

// A download that stalls after its first bytes is stopped by a signal or by --seconds;
// either way promptly, and what was written is a prefix of the stream. The time limit
// is a success: the file takes its name. A signal leaves the partial file as it is and
// ends inetsrc with the signal's own status, as the shell expects.
struct StallStop {
  const char* name;
  std::vector<std::string> extra;  // added to the command line
  int signal_number;               // sent after a moment, or 0
  int exit_code;                   // expected (128 + the signal: ended by it)
  bool renamed;                    // the file has its name (else it is still FILE.part)
};

void PrintTo(const StallStop& c, std::ostream* os) { *os << c.name; }

class HostStallTest : public InetsrcTest, public ::testing::WithParamInterface<StallStop> {};

TEST_P(HostStallTest, StopsPromptlyAndKeepsAValidPrefix) {
  const StallStop& stop = GetParam();
  test_support::HttpTestServer server;
  ASSERT_TRUE(server.Ok());
  const std::string first = RandomBytes(100000, 7);
  server.Handle("/stall", test_support::Answer::LengthHead(10u << 20).Bytes(first).Stall());
  std::string out = dir_.File("stalled.out");
  WriteFile(out, "an earlier file");
  std::vector<std::string> arguments = {"get", server.Url("/stall"), "-o", out};
  arguments.insert(arguments.end(), stop.extra.begin(), stop.extra.end());

  ChildProcess::Options options = OptionsFor("stall");
  ChildProcess child(INETSRC_PATH, arguments, options);
  ASSERT_TRUE(child.Started());
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // the first bytes are in, then silence
  auto stop_asked = std::chrono::steady_clock::now();
  if (stop.signal_number != 0) child.Signal(stop.signal_number);
  int code = child.Wait(std::chrono::seconds(10));
  double after = std::chrono::duration<double>(std::chrono::steady_clock::now() - stop_asked).count();
  std::string err = ReadFile(options.stderr_path);

  EXPECT_EQ(code, stop.exit_code) << err;
  EXPECT_LT(after, 5.0) << "stopping hung";
  std::string kept = stop.renamed ? out : out + ".part";
  std::string written = ReadFile(kept);
  EXPECT_EQ(FileExists(out + ".part"), !stop.renamed);
  if (!stop.renamed) {
    EXPECT_TRUE(ReadFile(out) == "an earlier file") << "an interrupted fetch replaced the file";
    EXPECT_NE(err.find("partial data in " + out + ".part"), std::string::npos) << err;
  }
  // The stop ends the transfer through AbortOperation: the bytes of the last unfinished
  // sample are kept too, so the file holds every byte that came before the stall.
  EXPECT_EQ(written.size(), first.size()) << "the bytes received before the stop were not all kept";
  EXPECT_TRUE(first.compare(0, written.size(), written) == 0) << "not a prefix of the stream";
  server.Stop();
}

INSTANTIATE_TEST_SUITE_P(Stops, HostStallTest,
                         ::testing::Values(StallStop{"Interrupt", {}, SIGINT, 128 + SIGINT, false},
                                           StallStop{"Terminate", {}, SIGTERM, 128 + SIGTERM, false},
                                           StallStop{"TimeLimit", {"--seconds", "1"}, 0, 0, true}),
                         [](const ::testing::TestParamInfo<StallStop>& info) {
                           return std::string(info.param.name);
                         });

// A server that takes the connection and never answers: Ctrl-C, or the time limit,
// still ends inetsrc at once while the filter is waiting for the response's head (the
// filter itself would wait for its 30 s receive time-out), and nothing is left behind.
struct SilentStop {
  const char* name;
  std::vector<std::string> extra;  // added to the command line
  int signal_number;               // sent after a moment, or 0
  int exit_code;                   // expected
};

void PrintTo(const SilentStop& c, std::ostream* os) { *os << c.name; }

class HostSilentServerTest : public InetsrcTest, public ::testing::WithParamInterface<SilentStop> {};

TEST_P(HostSilentServerTest, StopsWhileTheUrlIsOpening) {
  const SilentStop& stop = GetParam();
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);  // connections wait in the backlog, unanswered
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/silent";

  std::string out = dir_.File("silent.out");
  ChildProcess::Options options = OptionsFor("silent");
  std::vector<std::string> arguments = {"get", url, "-o", out};
  arguments.insert(arguments.end(), stop.extra.begin(), stop.extra.end());
  auto started = std::chrono::steady_clock::now();
  ChildProcess child(INETSRC_PATH, arguments, options);
  ASSERT_TRUE(child.Started());
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  if (stop.signal_number != 0) child.Signal(stop.signal_number);
  int code = child.Wait(std::chrono::seconds(20));
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  close(listener);
  std::string err = ReadFile(options.stderr_path);
  EXPECT_EQ(code, stop.exit_code) << err;
  EXPECT_LT(took, 10.0) << "it waited for the filter's own time-out";
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
  EXPECT_FALSE(FileExists(out));
  EXPECT_FALSE(FileExists(out + ".part"));
}

INSTANTIATE_TEST_SUITE_P(Stops, HostSilentServerTest,
                         ::testing::Values(SilentStop{"Interrupt", {}, SIGINT, 128 + SIGINT},
                                           SilentStop{"TimeLimit", {"--seconds", "1.5"}, 0, 2}),
                         [](const ::testing::TestParamInfo<SilentStop>& info) {
                           return std::string(info.param.name);
                         });

// Credentials come from a file and never show in what inetsrc prints.
TEST_F(InetsrcTest, PasswordFileCredentialsReachTheServer) {
  test_support::HttpTestServer server;
  ASSERT_TRUE(server.Ok());
  const std::string body = RandomBytes(30000, 3);
  server.Handle("/secret", test_support::Route(test_support::Answer::File(body))
                               .Require(test_support::Route::Auth::kBasic, "alice", "s3cret-word"));
  struct Case {
    const char* password;
    int exit_code;
  };
  for (const Case& c : {Case{"s3cret-word", 0}, Case{"wrong-word", 2}}) {
    SCOPED_TRACE(c.password);
    WriteFile(dir_.File("password"), std::string(c.password) + "\n");
    std::string out = dir_.File(std::string("secret-") + c.password);
    RunResult result = Run({"get", server.Url("/secret"), "-o", out, "--user", "alice", "--password-file",
                            dir_.File("password")});
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    EXPECT_EQ(result.err.find(c.password), std::string::npos) << result.err;
    if (c.exit_code == 0) {
      EXPECT_TRUE(ReadFile(out) == body);
    } else {
      EXPECT_FALSE(FileExists(out));
    }
  }
  server.Stop();
}

}  // namespace
}  // namespace host_test
