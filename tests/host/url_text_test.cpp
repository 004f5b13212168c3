// The file name -O takes from a URL: the last path segment, decoded, and only when it is
// a plain name in the current directory that prints as it is; anything else is refused
// in words, never replaced.
#include "url_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct NameCase {
  const char* name;
  const char* url;
  const char* file;  // the name taken, or null when refused
  const char* why;   // part of the refusal
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class FileNameFromUrlTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(FileNameFromUrlTest, TakesOnlyAPlainName) {
  const NameCase& c = GetParam();
  std::string name = "unset";
  std::string why;
  bool taken = FileNameFromUrl(c.url, &name, &why);
  if (c.file != nullptr) {
    EXPECT_TRUE(taken) << why;
    EXPECT_EQ(name, c.file);
  } else {
    EXPECT_FALSE(taken) << name;
    EXPECT_EQ(name, "");
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    EXPECT_EQ(why.find_first_of("\n\r\x1b"), std::string::npos) << "the refusal quotes it raw";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Urls, FileNameFromUrlTest,
    ::testing::Values(
        NameCase{"Plain", "http://h/a/tone.ogg", "tone.ogg", nullptr},
        NameCase{"DecodedWithoutQueryOrFragment", "http://h/a/b%20c.ogg?x=1#f", "b c.ogg", nullptr},
        NameCase{"NonAscii", "http://h/caf%C3%A9.ogg", "caf\xC3\xA9.ogg", nullptr},
        NameCase{"NoPath", "http://h", nullptr, "no file name"},
        NameCase{"EndsInASlash", "http://h/dir/", nullptr, "no file name"},
        NameCase{"Dot", "http://h/a/.", nullptr, "not the name of a file"},
        NameCase{"DotDot", "http://h/a/%2E%2E", nullptr, "not the name of a file"},
        NameCase{"EncodedSlash", "http://h/a/..%2Fetc%2Fpasswd", nullptr, "not the name of a file"},
        NameCase{"EncodedBackslash", "http://h/a/..%5Cwin.ini", nullptr, "not the name of a file"},
        NameCase{"DriveColon", "http://h/c%3Aboot.ini", nullptr, "not the name of a file"},
        NameCase{"LineFeed", "http://h/a%0Ab.ogg", nullptr, "'a\\x0Ab.ogg' holds a control character"},
        NameCase{"Escape", "http://h/%1B%5D0%3Bx%07.ogg", nullptr, "'\\x1B]0;x\\x07.ogg' holds a control"},
        NameCase{"Nul", "http://h/a%00.ogg", nullptr, "control character"},
        NameCase{"C1Control", "http://h/a%C2%9B2J", nullptr, "control character"},
        NameCase{"NotUtf8", "http://h/caf%E9.ogg", nullptr, "not UTF-8"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

}  // namespace
