// Where inetsrc get puts the bytes: a link named as the output is written through, a
// planted partial-file link is never followed, two fetches to one file never mix, the
// replaced file keeps its permission bits, and an incomplete fetch never replaces it.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "host_fixture.h"
#include "support/http_test_server.h"

namespace host_test {
namespace {

// One test server with two distinct bodies for each test.
class HostOutputTest : public InetsrcTest {
 protected:
  void SetUp() override {
    InetsrcTest::SetUp();
    ASSERT_TRUE(server_.Ok());
    server_.Handle("/a.bin", test_support::Answer::File(body_a_));
    server_.Handle("/b.bin", test_support::Answer::File(body_b_));
  }

  // The names in the test's directory that begin with the prefix.
  std::vector<std::string> NamesStartingWith(const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
      std::string name = entry.path().filename().string();
      if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    return names;
  }

  static bool IsLink(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
  }

  const std::string body_a_ = RandomBytes(3u << 20, 11);
  const std::string body_b_ = RandomBytes(3u << 20, 12);
  test_support::HttpTestServer server_;
};

TEST_F(HostOutputTest, ALinkedOutputIsWrittenThroughAndKeepsItsLinkAndBits) {
  const std::string target = dir_.File("target.bin");
  const std::string link = dir_.File("link.bin");
  WriteFile(target, "old");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);

  RunResult result = Run({"get", server_.Url("/a.bin"), "-o", link, "--quiet"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(IsLink(link)) << "the link was replaced by a file";
  EXPECT_TRUE(ReadFile(target) == body_a_);
  struct stat status {};
  ASSERT_EQ(stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(NamesStartingWith("target.bin.").size(), 0u) << "a partial file was left";
}

TEST_F(HostOutputTest, ALinkToStandardOutputWritesThroughItsDescriptor) {
  // As -o /dev/stdout with standard output appending to a file (>>), on a link of the
  // test's own: the bytes follow what the file held, and the link stays.
  const std::string link = dir_.File("stdout-link");
  ASSERT_EQ(symlink("/proc/self/fd/1", link.c_str()), 0);
  ChildProcess::Options options = OptionsFor("append");
  options.stdout_appends = true;
  WriteFile(options.stdout_path, "earlier lines\n");
  ChildProcess child(INETSRC_PATH, {"get", server_.Url("/a.bin"), "-o", link, "--quiet"}, options);
  ASSERT_EQ(child.Wait(std::chrono::seconds(60)), 0) << ReadFile(options.stderr_path);
  EXPECT_TRUE(IsLink(link));
  std::string out = ReadFile(options.stdout_path);
  EXPECT_EQ(out.size(), body_a_.size() + 14);
  EXPECT_TRUE(out == "earlier lines\n" + body_a_) << "the earlier contents were not kept";
}

TEST_F(HostOutputTest, APlantedPartialFileLinkIsNeverFollowed) {
  const std::string out = dir_.File("out.bin");
  const std::string victim = dir_.File("victim");
  WriteFile(victim, "not to be touched");
  ASSERT_EQ(symlink(victim.c_str(), (out + ".part").c_str()), 0);

  RunResult result = Run({"get", server_.Url("/a.bin"), "-o", out, "--quiet"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(ReadFile(victim) == "not to be touched") << "the link was followed";
  EXPECT_TRUE(IsLink(out + ".part"));
  EXPECT_TRUE(ReadFile(out) == body_a_);
}

TEST_F(HostOutputTest, TwoFetchesToOneFileAtOnceLeaveOneWholeBody) {
  const std::string out = dir_.File("shared.bin");
  ChildProcess::Options first_options = OptionsFor("first");
  ChildProcess::Options second_options = OptionsFor("second");
  ChildProcess first(INETSRC_PATH, {"get", server_.Url("/a.bin"), "-o", out, "--quiet"}, first_options);
  ChildProcess second(INETSRC_PATH, {"get", server_.Url("/b.bin"), "-o", out, "--quiet"}, second_options);
  EXPECT_EQ(first.Wait(std::chrono::seconds(60)), 0) << ReadFile(first_options.stderr_path);
  EXPECT_EQ(second.Wait(std::chrono::seconds(60)), 0) << ReadFile(second_options.stderr_path);
  std::string written = ReadFile(out);
  EXPECT_TRUE(written == body_a_ || written == body_b_) << "the two bodies were mixed";
  EXPECT_EQ(NamesStartingWith("shared.bin."), std::vector<std::string>()) << "a partial file was left";
}

// An incomplete fetch keeps what it has in the partial file, says where, and leaves
// the existing file as it was.
TEST_F(HostOutputTest, ABrokenTransferKeepsThePartialFileAndTheOldFile) {
  const std::string body = RandomBytes(100000, 13);
  server_.Handle("/drop", test_support::Answer::LengthHead(body.size()).Bytes(body.substr(0, 20000)).Close());
  const std::string out = dir_.File("kept.bin");
  WriteFile(out, "the earlier file");
  RunResult result = Run({"get", server_.Url("/drop"), "-o", out});
  EXPECT_EQ(result.exit_code, 2) << result.err;
  EXPECT_TRUE(ReadFile(out) == "the earlier file") << "the old file was replaced";
  std::string partial = ReadFile(out + ".part");
  EXPECT_GT(partial.size(), 0u);
  EXPECT_TRUE(body.compare(0, partial.size(), partial) == 0) << "not a prefix of the body";
  EXPECT_NE(result.err.find("broke off after"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("partial data in " + out + ".part"), std::string::npos) << result.err;
}

// Outputs refused before anything is fetched: exit 1, one line, no request made.
struct RefusedOutput {
  const char* name;
  std::vector<std::string> arguments;  // after "get URL"; "{dir}" is the test's directory
  const char* says;                    // part of the message
};

void PrintTo(const RefusedOutput& c, std::ostream* os) { *os << c.name; }

class HostRefusedOutputTest : public HostOutputTest, public ::testing::WithParamInterface<RefusedOutput> {};

TEST_P(HostRefusedOutputTest, RefusesBeforeFetching) {
  std::vector<std::string> arguments = {"get", server_.Url("/a.bin")};
  for (std::string argument : GetParam().arguments) {
    size_t at = argument.find("{dir}");
    if (at != std::string::npos) argument.replace(at, 5, dir_.Path());
    arguments.push_back(argument);
  }
  RunResult result = Run(arguments);
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_NE(result.err.find(GetParam().says), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
  EXPECT_TRUE(server_.RequestsFor("/a.bin").empty()) << "it fetched before refusing";
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, HostRefusedOutputTest,
    ::testing::Values(RefusedOutput{"DirectoryWithSlash", {"-o", "{dir}/sub/"}, "is a directory"},
                      RefusedOutput{"ExistingDirectory", {"-o", "{dir}"}, "is a directory"},
                      RefusedOutput{"BothOAndRemoteName", {"-o", "{dir}/x", "-O"}, "excludes"}),
    [](const ::testing::TestParamInfo<RefusedOutput>& info) { return std::string(info.param.name); });

// -O names the file after the URL's last path segment, decoded, in the current directory.
TEST_F(HostOutputTest, RemoteNameTakesTheFileNameFromTheUrl) {
  server_.Handle("/dir/tone%20a.bin", test_support::Answer::File(body_a_));
  ChildProcess::Options options = OptionsFor("remote-name");
  options.working_directory = dir_.Path();
  ChildProcess child(INETSRC_PATH, {"get", server_.Url("/dir/tone%20a.bin?x=1"), "-O", "--quiet"}, options);
  ASSERT_EQ(child.Wait(std::chrono::seconds(60)), 0) << ReadFile(options.stderr_path);
  EXPECT_TRUE(ReadFile(dir_.File("tone a.bin")) == body_a_);

  ChildProcess nameless(INETSRC_PATH, {"get", server_.Url("/dir/"), "-O"}, options);
  EXPECT_EQ(nameless.Wait(std::chrono::seconds(60)), 1);
  EXPECT_NE(ReadFile(options.stderr_path).find("no file name"), std::string::npos);
}

// -O refuses a last segment that decodes to a byte no file name should hold, before any
// request: nothing is created, the message says why in words and shows the name printable.
struct RefusedName {
  const char* name;
  const char* path;  // on the test server
  const char* says;  // part of the message
};

void PrintTo(const RefusedName& c, std::ostream* os) { *os << c.name; }

class HostRefusedNameTest : public HostOutputTest, public ::testing::WithParamInterface<RefusedName> {};

TEST_P(HostRefusedNameTest, RefusesBeforeFetching) {
  server_.Handle(GetParam().path, test_support::Answer::File(body_a_));
  ChildProcess::Options options = OptionsFor("refused-name");
  options.working_directory = dir_.Path();
  ChildProcess child(INETSRC_PATH, {"get", server_.Url(GetParam().path), "-O"}, options);
  EXPECT_EQ(child.Wait(std::chrono::seconds(60)), 1);
  std::string err = ReadFile(options.stderr_path);
  EXPECT_NE(err.find(GetParam().says), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
  EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
  EXPECT_TRUE(server_.Requests().empty()) << "it fetched before refusing";
  EXPECT_EQ(NamesStartingWith("a"), std::vector<std::string>{}) << "a file was created";
}

INSTANTIATE_TEST_SUITE_P(
    Names, HostRefusedNameTest,
    ::testing::Values(
        RefusedName{"LineFeed", "/a%0Ab.bin", "file name 'a\\x0Ab.bin' holds a control character"},
        RefusedName{"Escape", "/a%1B%5B2J.bin", "file name 'a\\x1B[2J.bin' holds a control character"},
        RefusedName{"EncodedSlash", "/a%2F..%2Fb.bin", "is not the name of a file"}),
    [](const ::testing::TestParamInfo<RefusedName>& info) { return std::string(info.param.name); });

// Bytes are not written to a terminal unless asked for with -o -.
TEST_F(HostOutputTest, BinaryOutputGoesToATerminalOnlyWhenAskedFor) {
  ChildProcess::Options options = OptionsFor("terminal");
  options.stdout_on_terminal = true;
  ChildProcess refused(INETSRC_PATH, {"get", server_.Url("/a.bin")}, options);
  EXPECT_EQ(refused.Wait(std::chrono::seconds(60)), 1);
  EXPECT_NE(ReadFile(options.stderr_path).find("-o -"), std::string::npos) << ReadFile(options.stderr_path);
  EXPECT_TRUE(server_.RequestsFor("/a.bin").empty());

  server_.Handle("/small", test_support::Answer::File("plain words\n"));
  ChildProcess asked(INETSRC_PATH, {"get", server_.Url("/small"), "-o", "-", "--quiet"}, options);
  EXPECT_EQ(asked.Wait(std::chrono::seconds(60)), 0) << ReadFile(options.stderr_path);
  EXPECT_NE(asked.TerminalOutput().find("plain words"), std::string::npos) << asked.TerminalOutput();
}

}  // namespace
}  // namespace host_test
