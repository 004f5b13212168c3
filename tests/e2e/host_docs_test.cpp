// The man page against the program: every option --help lists, of the program and of
// each command, is described under that command in the man page and the man page
// describes no other; the same for the exit codes, and every environment variable
// --help names is in the man page's ENVIRONMENT. The man page's version is the
// program's.
#include <algorithm>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "host_fixture.h"
#include "host_help.h"

namespace host_test {
namespace {

// What the man page lists, by section: the tags of its ".TP" paragraphs.
struct ManPage {
  std::string version;                    // from .TH: "inetsource 1.0.0" gives "1.0.0"
  Names options;                          // OPTIONS: the program's own
  std::map<std::string, Names> commands;  // COMMANDS: each command and the options under it
  Names exit_codes;                       // EXIT STATUS
  Names variables;                        // ENVIRONMENT
};

// "\-\-password\-file" and the like in a line of roff, as typed: "--password-file".
Names OptionsIn(const std::string& roff) {
  static const std::regex kOption(R"(\\-(\\-)?[A-Za-z0-9]([A-Za-z0-9]|\\-)*)");
  Names found;
  for (std::sregex_iterator it(roff.begin(), roff.end(), kOption), end; it != end; ++it) {
    found.insert(std::regex_replace(it->str(), std::regex(R"(\\-)"), "-"));
  }
  return found;
}

// The words of a tag line without its macro and roff quoting: ".BR a ", " b" -> "a , b".
std::string TagWords(const std::string& tag) {
  std::string words = tag.substr(tag.find(' ') == std::string::npos ? tag.size() : tag.find(' ') + 1);
  words = std::regex_replace(words, std::regex(R"(\\f[BIRP])"), "");
  words.erase(std::remove(words.begin(), words.end(), '"'), words.end());
  return words;
}

ManPage ReadManPage(const std::string& text) {
  ManPage page;
  const std::vector<std::string> lines = Lines(text);
  std::string section;
  std::string command;  // the command whose options follow, in COMMANDS
  int depth = 0;        // .RS blocks open
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.rfind(".TH ", 0) == 0) {
      std::smatch version;
      if (std::regex_search(line, version, std::regex(R"(inetsource ([0-9][0-9.]*))")))
        page.version = version[1];
    } else if (line.rfind(".SH ", 0) == 0) {
      section = line.substr(4);
      section.erase(std::remove(section.begin(), section.end(), '"'), section.end());
      depth = 0;
    } else if (line == ".RS") {
      ++depth;
    } else if (line == ".RE") {
      --depth;
    } else if (line == ".TP" && i + 1 < lines.size()) {
      const std::string& tag = lines[i + 1];
      const std::string words = TagWords(tag);
      if (section == "OPTIONS") {
        const Names found = OptionsIn(tag);
        page.options.insert(found.begin(), found.end());
      } else if (section == "COMMANDS" && depth == 0) {
        command = words.substr(0, words.find(' '));
        page.commands[command];
      } else if (section == "COMMANDS") {
        const Names found = OptionsIn(tag);
        page.commands[command].insert(found.begin(), found.end());
      } else if (section == "EXIT STATUS") {
        page.exit_codes.insert(words);
      } else if (section == "ENVIRONMENT") {
        std::istringstream names(std::regex_replace(words, std::regex(" ,"), ","));
        for (std::string name; std::getline(names, name, ',');) {
          name.erase(0, name.find_first_not_of(' '));
          name.erase(name.find_last_not_of(' ') + 1);
          page.variables.insert(name);
        }
      }
    }
  }
  return page;
}

// What is in one and not in the other, for the failure's message.
std::string Difference(const Names& from, const Names& without) {
  std::string missing;
  for (const std::string& name : from) {
    if (without.count(name) == 0) missing += (missing.empty() ? "" : " ") + name;
  }
  return missing.empty() ? "(none)" : missing;
}

class HostDocsTest : public InetsrcTest {
 protected:
  void SetUp() override {
    InetsrcTest::SetUp();
    page_ = ReadManPage(ReadFile(INETSRC_MAN_PAGE));
    help_ = RunHelp(dir_.Path(), "");
    ASSERT_FALSE(help_.commands.empty()) << "no commands read from --help";
    ASSERT_FALSE(page_.commands.empty()) << "no commands read from " << INETSRC_MAN_PAGE;
  }
  ManPage page_;  // the man page, read
  Help help_;     // inetsrc --help, read
};

TEST_F(HostDocsTest, TheManPageDescribesEveryCommandAndOptionAndNoOther) {
  EXPECT_EQ(page_.options, help_.options)
      << "in --help only: " << Difference(help_.options, page_.options)
      << "; in the man page only: " << Difference(page_.options, help_.options);
  Names documented;
  for (const auto& [command, options] : page_.commands) documented.insert(command);
  EXPECT_EQ(documented, help_.commands)
      << "in --help only: " << Difference(help_.commands, documented)
      << "; in the man page only: " << Difference(documented, help_.commands);
  for (const std::string& command : help_.commands) {
    SCOPED_TRACE(command);
    Names listed = RunHelp(dir_.Path(), command).options;
    // Every command takes -h and --help; the man page says so once, under OPTIONS.
    listed.erase("-h");
    listed.erase("--help");
    const Names& described = page_.commands[command];
    EXPECT_EQ(described, listed) << "in --help only: " << Difference(listed, described)
                                 << "; in the man page only: " << Difference(described, listed);
  }
}

TEST_F(HostDocsTest, TheManPageHasTheExitCodesAndVariablesOfHelp) {
  EXPECT_EQ(page_.exit_codes, help_.exit_codes)
      << "in --help only: " << Difference(help_.exit_codes, page_.exit_codes)
      << "; in the man page only: " << Difference(page_.exit_codes, help_.exit_codes);
  EXPECT_FALSE(help_.variables.empty());
  EXPECT_EQ(page_.variables, help_.variables)
      << "in --help only: " << Difference(help_.variables, page_.variables)
      << "; in the man page only: " << Difference(page_.variables, help_.variables);
}

TEST_F(HostDocsTest, TheManPageHasTheProgramsVersion) {
  RunResult version = Run({"--version"});
  ASSERT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out.substr(0, version.out.find('\n')), "inetsrc " + page_.version);
}

}  // namespace
}  // namespace host_test
