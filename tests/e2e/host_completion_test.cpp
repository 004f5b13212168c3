// The bash completion of inetsrc, sourced in bash and asked as bash asks it: the
// commands, each command's options (the same ones --help lists), and file names where
// an option or argument takes a file.
#include <sys/stat.h>

#include <ostream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "host_fixture.h"
#include "host_help.h"

namespace host_test {
namespace {

class HostCompletionTest : public InetsrcTest {
 protected:
  void SetUp() override {
    InetsrcTest::SetUp();
    files_ = dir_.File("files");
    ASSERT_EQ(mkdir(files_.c_str(), 0700), 0);
    for (const char* name : {"song.ogg", "pw.txt", "libinetsource.so"}) WriteFile(files_ + "/" + name, "x");
  }

  // What the completion function offers for the words, the last one being completed, as
  // bash splits them (at '=' too), run in the folder of files.
  Names Complete(const std::vector<std::string>& words) {
    std::vector<std::string> arguments = {
        "--norc",
        "--noprofile",
        "-c",
        "source \"$0\" && complete -p inetsrc >/dev/null || exit 3\n"
        "COMP_WORDS=(\"${@:2}\"); COMP_CWORD=$1; COMP_LINE=\"${*:2}\"; COMP_POINT=${#COMP_LINE}\n"
        "_inetsrc inetsrc \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\" || exit 4\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\"",
        INETSRC_COMPLETION,
        std::to_string(words.size() - 1)};
    arguments.insert(arguments.end(), words.begin(), words.end());
    ChildProcess::Options options = OptionsFor("complete" + std::to_string(++completions_));
    options.working_directory = files_;
    ChildProcess bash("/bin/bash", arguments, options);
    EXPECT_EQ(bash.Wait(std::chrono::seconds(30)), 0) << ReadFile(options.stderr_path);
    Names offered;
    for (const std::string& line : Lines(ReadFile(options.stdout_path))) {
      if (!line.empty()) offered.insert(line);
    }
    return offered;
  }

  std::string files_;    // a folder with a few files to complete
  int completions_ = 0;  // numbers the runs' output files
};

struct CompletionCase {
  const char* name;
  std::vector<std::string> words;  // "inetsrc" first, the word being completed last
  Names offered;
};

void PrintTo(const CompletionCase& c, std::ostream* os) { *os << c.name; }

class HostCompletionCaseTest : public HostCompletionTest,
                               public ::testing::WithParamInterface<CompletionCase> {};

TEST_P(HostCompletionCaseTest, OffersWhatFitsThere) {
  EXPECT_EQ(Complete(GetParam().words), GetParam().offered);
}

INSTANTIATE_TEST_SUITE_P(
    Words, HostCompletionCaseTest,
    ::testing::Values(
        CompletionCase{"ACommandsBeginning", {"inetsrc", "un"}, {"unregister"}},
        CompletionCase{"AProgramOption", {"inetsrc", "--v"}, {"--version"}},
        CompletionCase{"AnOptionOfGet", {"inetsrc", "get", "http://host/a.ogg", "--ou"}, {"--output"}},
        CompletionCase{"AfterAnotherOption", {"inetsrc", "get", "-o", "song.ogg", "--q"}, {"--quiet"}},
        // An output file, or "-" for standard output.
        CompletionCase{
            "TheOutput", {"inetsrc", "get", "-o", ""}, {"song.ogg", "pw.txt", "libinetsource.so", "-"}},
        CompletionCase{"TheOutputAfterAnEqualsSign", {"inetsrc", "get", "--output", "=", "so"}, {"song.ogg"}},
        CompletionCase{"ThePasswordFile", {"inetsrc", "get", "--password-file", "p"}, {"pw.txt"}},
        // Where the partial file ends: the one value -C takes.
        CompletionCase{"WhereToContinue", {"inetsrc", "get", "-C", ""}, {"-"}},
        CompletionCase{"TheLibrary", {"inetsrc", "register", "lib"}, {"libinetsource.so"}},
        // Values of the user's own: nothing to offer.
        CompletionCase{"ASize", {"inetsrc", "get", "--max-bytes", ""}, {}},
        CompletionCase{"AUserName", {"inetsrc", "get", "--user", ""}, {}}),
    [](const ::testing::TestParamInfo<CompletionCase>& info) { return std::string(info.param.name); });

// The commands and every command's options are those --help lists, no more, no fewer.
TEST_F(HostCompletionTest, OffersWhatHelpLists) {
  const Help help = RunHelp(dir_.Path(), "");
  ASSERT_FALSE(help.commands.empty());
  EXPECT_EQ(Complete({"inetsrc", ""}), help.commands);
  EXPECT_EQ(Complete({"inetsrc", "-"}), help.options);
  for (const std::string& command : help.commands) {
    SCOPED_TRACE(command);
    EXPECT_EQ(Complete({"inetsrc", command, "-"}), RunHelp(dir_.Path(), command).options);
  }
}

}  // namespace
}  // namespace host_test
