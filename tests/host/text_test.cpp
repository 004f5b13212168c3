// Server text as the host prints it: one line, nothing a terminal acts on (control
// characters and bytes that are not UTF-8 written out as \xHH), other text kept.
#include "text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct PrintableCase {
  const char* name;
  std::string text;   // as it came, UTF-8 or not
  std::string shown;  // as it is printed
};

void PrintTo(const PrintableCase& c, std::ostream* os) { *os << c.name; }

class PrintableTextTest : public ::testing::TestWithParam<PrintableCase> {};

TEST_P(PrintableTextTest, ShowsOnlyWhatATerminalPrints) {
  EXPECT_EQ(PrintableText(GetParam().text), GetParam().shown);
  // Printing it again changes nothing: the host may get text the filter made printable.
  EXPECT_EQ(PrintableText(GetParam().shown), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PrintableTextTest,
    ::testing::Values(PrintableCase{"Plain", "HTTP 404 Not Found", "HTTP 404 Not Found"},
                      PrintableCase{"ClearScreen", "a\x1b[2Jb", "a\\x1B[2Jb"},
                      PrintableCase{"WindowTitle", "\x1b]0;pwned\x07", "\\x1B]0;pwned\\x07"},
                      PrintableCase{"BackspaceAndBareCr", "ok\b\rgone", "ok\\x08\\x0Dgone"},
                      PrintableCase{"LineEndsAndTab", "one\r\ntwo\tthree", "one\\x0D\\x0Atwo\\x09three"},
                      PrintableCase{"NulAndDelete", std::string("a\0b\x7f", 4), "a\\x00b\\x7F"},
                      PrintableCase{"C1Controls",
                                    "\xC2\x80\xC2\x9B"
                                    "2J\xC2\x9F",
                                    "\\x80\\x9B2J\\x9F"},
                      PrintableCase{"NonAsciiKept", "N\xC3\xA3o \xE6\x97\xA5\xF0\x9F\x8E\xB5 \xC2\xA0",
                                    "N\xC3\xA3o \xE6\x97\xA5\xF0\x9F\x8E\xB5 \xC2\xA0"},
                      // A byte of its own that an 8-bit terminal takes for CSI.
                      PrintableCase{"StrayByte",
                                    "x\x9b"
                                    "2J",
                                    "x\\x9B2J"},
                      PrintableCase{"CutSequence", "ab\xE6\x97", "ab\\xE6\\x97"},
                      PrintableCase{"OverlongSlash", "\xC0\xAF", "\\xC0\\xAF"},
                      PrintableCase{"Surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
                      PrintableCase{"PastTheLastCodePoint", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"}),
    [](const ::testing::TestParamInfo<PrintableCase>& info) { return std::string(info.param.name); });

// Text cut to a number of characters: never inside a UTF-8 sequence, whose half would
// show as garbage and swallow the bytes after it on a terminal.
struct CutCase {
  const char* name;
  std::string text;
  size_t chars;
  std::string first;  // FirstCharacters
  size_t count;       // CharacterCount of the text
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class FirstCharactersTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(FirstCharactersTest, CutsBetweenCharacters) {
  const CutCase& c = GetParam();
  EXPECT_EQ(FirstCharacters(c.text, c.chars), c.first);
  EXPECT_EQ(CharacterCount(c.text), c.count);
  const std::string shortened = Shortened(c.text, c.chars);
  EXPECT_EQ(shortened, c.first.size() == c.text.size() ? c.text : c.first + "...");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FirstCharactersTest,
    ::testing::Values(CutCase{"Ascii", "audio/ogg", 5, "audio", 9}, CutCase{"Shorter", "ogg", 5, "ogg", 3},
                      // Two-byte "\xC3\xA9" and three-byte "\xE6\x97\xA5" are one character each.
                      CutCase{"BeforeATwoByteCharacter", "caf\xC3\xA9s", 4, "caf\xC3\xA9", 5},
                      CutCase{"AfterAThreeByteCharacter", "\xE6\x97\xA5\xE6\x97\xA5x", 1, "\xE6\x97\xA5", 3},
                      CutCase{"FourByteCharacter",
                              "a\xF0\x9F\x8E\xB5"
                              "b",
                              2, "a\xF0\x9F\x8E\xB5", 3},
                      // A byte that starts no character is one of its own.
                      CutCase{"StrayBytes", "a\x9B\xE6\x97", 2, "a\x9B", 4}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

}  // namespace
