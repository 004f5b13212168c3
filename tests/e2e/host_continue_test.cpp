// inetsrc get -C - (--continue): a partial file that a broken get kept, with the record of
// its version beside it, is continued with one range request when the server still has
// that version, and fetched again from the start otherwise (another version, no ranges, a
// refused range, no record, no partial file), never spliced with bytes of another version;
// a link planted as the partial file is never followed.
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "host_fixture.h"
#include "support/http_test_server.h"

namespace host_test {
namespace {

using test_support::Answer;
using test_support::RangedFile;
using test_support::Route;

constexpr std::size_t kSize = 100000;
constexpr std::size_t kCut = 30000;  // where the first get breaks off

RangedFile Version(const std::string& bytes, const std::string& etag) {
  RangedFile file{bytes};
  file.etag = etag;
  file.last_modified = "Tue, 20 Oct 2026 10:00:00 GMT";
  return file;
}

// The first version, as the broken get saw it, answered with the given kind of reply.
RangedFile Version1(RangedFile::Reply reply = RangedFile::Reply::kPartial) {
  RangedFile file = Version(RandomBytes(kSize, 31), "\"v1\"");
  file.reply = reply;
  return file;
}

class HostContinueTest : public InetsrcTest {
 protected:
  void SetUp() override {
    InetsrcTest::SetUp();
    ASSERT_TRUE(server_.Ok());
    out_ = dir_.File("file.bin");
    part_ = out_ + ".part";
    record_ = part_ + ".validator";
  }

  // A get that breaks off after kCut bytes of version 1 and whose resume the server
  // refuses: it keeps the partial file and the record of that version.
  void BreakAFirstGet() {
    const RangedFile v1 = Version(v1_, "\"v1\"");
    server_.Handle("/f", Route(Answer().PartHead(v1).PartBytes(kCut).Close()).Then(Answer::NotFound()));
    RunResult broken = Run({"get", server_.Url("/f"), "-o", out_});
    ASSERT_EQ(broken.exit_code, 2) << broken.err;
    ASSERT_NE(broken.err.find("partial data in " + part_), std::string::npos) << broken.err;
    ASSERT_TRUE(ReadFile(part_) == v1_.substr(0, kCut));
    ASSERT_TRUE(FileExists(record_)) << "no record of the version beside the partial file";
    server_.ClearRequests();
  }

  RunResult Continue(const char* option = "-C") {
    std::vector<std::string> arguments = {"get", server_.Url("/f"), "-o", out_};
    arguments.push_back(option);
    if (std::string(option) == "-C") arguments.push_back("-");
    return Run(arguments);
  }

  // The file is `bytes`, and neither the partial file nor its record is left.
  void ExpectCommitted(const RunResult& result, const std::string& bytes) {
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string written = ReadFile(out_);
    EXPECT_EQ(written.size(), bytes.size());
    EXPECT_TRUE(written == bytes) << "the file is not the resource";
    EXPECT_FALSE(FileExists(part_));
    EXPECT_FALSE(FileExists(record_));
  }

  // The Range header of each request the continuing get made ("" for none).
  std::vector<std::string> Ranges() {
    std::vector<std::string> ranges;
    for (const auto& request : server_.RequestsFor("/f")) ranges.push_back(request.Header("Range"));
    return ranges;
  }

  test_support::HttpTestServer server_;
  const std::string v1_ = RandomBytes(kSize, 31);
  const std::string v2_ = RandomBytes(kSize + 5000, 32);
  std::string out_;     // the output
  std::string part_;    // its partial file
  std::string record_;  // the record beside it
};

struct ContinueCase {
  const char* name;
  Route route;                      // what the server answers the continuing get
  bool version2;                    // the resource is now version 2
  std::vector<std::string> ranges;  // the Range of each request it made ("" for none)
  const char* says;                 // part of what it says on standard error
};

void PrintTo(const ContinueCase& c, std::ostream* os) { *os << c.name; }

class HostContinueCaseTest : public HostContinueTest, public ::testing::WithParamInterface<ContinueCase> {};

TEST_P(HostContinueCaseTest, EndsWithTheResourceWholeAndNeverSpliced) {
  const ContinueCase& c = GetParam();
  BreakAFirstGet();
  if (HasFatalFailure()) return;
  server_.Handle("/f", c.route);
  const RunResult result = Continue();
  ExpectCommitted(result, c.version2 ? v2_ : v1_);
  EXPECT_EQ(Ranges(), c.ranges);
  for (const auto& request : server_.RequestsFor("/f")) {
    if (request.HasHeader("Range")) {
      EXPECT_EQ(request.Header("If-Range"), "\"v1\"");
    }
  }
  EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
}

const std::string kFrom = "bytes=" + std::to_string(kCut) + "-";

INSTANTIATE_TEST_SUITE_P(
    Answers, HostContinueCaseTest,
    ::testing::Values(ContinueCase{"TheSameVersionIsContinued",
                                   Answer::Part(Version1()),
                                   false,
                                   {kFrom},
                                   "continued from byte 30000"},
                      // The If-Range names a version the server no longer has: it sends the new one whole.
                      ContinueCase{"AChangedVersionComesWhole",
                                   Answer::Part(Version(RandomBytes(kSize + 5000, 32), "\"v2\"")),
                                   true,
                                   {kFrom},
                                   "the server sent the whole resource"},
                      ContinueCase{"AServerThatNoLongerTakesRangesSendsItWhole",
                                   Answer::Part(Version1(RangedFile::Reply::kWhole)),
                                   false,
                                   {kFrom},
                                   "the server sent the whole resource"},
                      ContinueCase{
                          "A416IsAskedAgainFromTheStart",
                          Route(Answer().Head("HTTP/1.1 416 Range Not Satisfiable",
                                              {{"Content-Range", "bytes */100000"}, {"Content-Length", "0"}}))
                              .Then(Answer::Part(Version1())),
                          false,
                          {kFrom, ""},
                          "would not continue"},
                      ContinueCase{"APartFromElsewhereIsAskedAgainFromTheStart",
                                   Answer::Part(Version1(RangedFile::Reply::kOtherStart)),
                                   false,
                                   {kFrom, ""},
                                   "would not continue"},
                      // The same validator but another length: another version within its date's second.
                      ContinueCase{"APartOfAnotherTotalIsAskedAgainFromTheStart",
                                   Answer::Part(Version1(RangedFile::Reply::kOtherTotal)),
                                   false,
                                   {kFrom, ""},
                                   "is now 101000 bytes long"}),
    [](const ::testing::TestParamInfo<ContinueCase>& info) { return std::string(info.param.name); });

TEST_F(HostContinueTest, TheLongFormContinuesAndABreakOfTheRestKeepsBothForTheNextTry) {
  BreakAFirstGet();
  if (HasFatalFailure()) return;
  // The rest breaks off too, and its resume is refused: the partial file has grown.
  const RangedFile v1 = Version(v1_, "\"v1\"");
  server_.Handle("/f", Route(Answer().PartHead(v1).PartBytes(20000).Close()).Then(Answer::NotFound()));
  RunResult again = Continue("--continue");
  EXPECT_EQ(again.exit_code, 2) << again.err;
  EXPECT_TRUE(ReadFile(part_) == v1_.substr(0, kCut + 20000));
  EXPECT_TRUE(FileExists(record_));
  EXPECT_FALSE(FileExists(out_));
  server_.Handle("/f", Answer::Part(v1));
  server_.ClearRequests();
  ExpectCommitted(Continue("--continue"), v1_);
  EXPECT_EQ(Ranges(), std::vector<std::string>{"bytes=50000-"});
}

TEST_F(HostContinueTest, WithoutAPartialFileItFetchesTheWholeAndSaysSo) {
  server_.Handle("/f", Answer::Part(Version(v1_, "\"v1\"")));
  const RunResult result = Continue();
  ExpectCommitted(result, v1_);
  EXPECT_EQ(Ranges(), std::vector<std::string>{""});
  EXPECT_NE(result.err.find("there is no partial file " + part_ + " to continue; fetching from the start"),
            std::string::npos)
      << result.err;
}

TEST_F(HostContinueTest, APartialFileWithoutItsRecordIsFetchedAgainIntoIt) {
  WriteFile(part_, std::string(kCut, 'x'));  // bytes of no known version
  server_.Handle("/f", Answer::Part(Version(v1_, "\"v1\"")));
  const RunResult result = Continue();
  ExpectCommitted(result, v1_);
  EXPECT_EQ(Ranges(), std::vector<std::string>{""});
  EXPECT_NE(result.err.find("there is no record of its version"), std::string::npos) << result.err;
}

TEST_F(HostContinueTest, ARecordOfAnotherUrlIsNotTaken) {
  BreakAFirstGet();
  if (HasFatalFailure()) return;
  server_.Handle("/g", Answer::Part(Version(v1_, "\"v1\"")));
  const RunResult result = Run({"get", server_.Url("/g"), "-o", out_, "-C", "-"});
  ExpectCommitted(result, v1_);
  ASSERT_EQ(server_.RequestsFor("/g").size(), 1u);
  EXPECT_FALSE(server_.RequestsFor("/g")[0].HasHeader("Range"));
  EXPECT_NE(result.err.find("holds part of another URL"), std::string::npos) << result.err;
}

TEST_F(HostContinueTest, ALinkPlantedAsThePartialFileIsNotFollowed) {
  BreakAFirstGet();
  if (HasFatalFailure()) return;
  // The partial file replaced by a link to a file of the victim's, the record kept.
  const std::string victim = dir_.File("victim");
  WriteFile(victim, "not to be touched");
  ASSERT_EQ(unlink(part_.c_str()), 0);
  ASSERT_EQ(symlink(victim.c_str(), part_.c_str()), 0);
  server_.Handle("/f", Answer::Part(Version(v1_, "\"v1\"")));
  const RunResult result = Continue();
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(ReadFile(victim) == "not to be touched") << "the link was followed";
  struct stat status {};
  EXPECT_TRUE(lstat(part_.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) << "the link was replaced";
  EXPECT_TRUE(ReadFile(out_) == v1_);
  EXPECT_EQ(Ranges(), std::vector<std::string>{""});
  EXPECT_NE(result.err.find(part_ + " is a link: it is not followed"), std::string::npos) << result.err;
}

TEST_F(HostContinueTest, StandardOutputHasNothingToContinue) {
  const RunResult result = Run({"get", server_.Url("/f"), "-o", "-", "-C", "-"});
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_NE(result.err.find("--continue needs a file"), std::string::npos) << result.err;
  const RunResult offset = Run({"get", server_.Url("/f"), "-o", out_, "-C", "1000"});
  EXPECT_EQ(offset.exit_code, 1) << offset.err;
  EXPECT_TRUE(server_.Requests().empty());
}

}  // namespace
}  // namespace host_test
