// Server text as the filter hands it out: every control character a terminal could act on
// is written out as \xHH, the rest of the text, non-ASCII included, is kept, and a text
// that does not fit is cut within the buffer.
#include "source/printable_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/wide_text.h"

namespace {

using test_support::Narrow;

struct PrintableCase {
  const char* name;
  const WCHAR* text;  // as the server sent it
  const char* shown;  // what the filter hands out, as UTF-8
};

void PrintTo(const PrintableCase& c, std::ostream* os) { *os << c.name; }

class PrintableTextTest : public ::testing::TestWithParam<PrintableCase> {};

TEST_P(PrintableTextTest, ControlCharactersAreWrittenOut) {
  WCHAR buffer[256];
  WideText out(buffer, 256);
  AppendPrintable(GetParam().text, &out);
  EXPECT_EQ(Narrow(out.Text()), GetParam().shown);
  EXPECT_TRUE(out.Complete());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PrintableTextTest,
    ::testing::Values(PrintableCase{"PlainText", WSTR("Not Found"), "Not Found"},
                      PrintableCase{"Empty", WSTR(""), ""},
                      PrintableCase{"ClearScreen", WSTR("a\x1b[2Jb"), "a\\x1B[2Jb"},
                      PrintableCase{"WindowTitle", WSTR("\x1b]0;pwned\x07"), "\\x1B]0;pwned\\x07"},
                      PrintableCase{"BackspaceAndBareCr", WSTR("ok\x08\x08\rgone"), "ok\\x08\\x08\\x0Dgone"},
                      PrintableCase{"LineEndsAndTab", WSTR("one\r\ntwo\tthree"),
                                    "one\\x0D\\x0Atwo\\x09three"},
                      PrintableCase{"Delete", WSTR("a\x7f"), "a\\x7F"},
                      PrintableCase{"C1Controls",
                                    WSTR("\x80\x9b"
                                         "2J\x9f"),
                                    "\\x80\\x9B2J\\x9F"},
                      // Next to the controls: the first characters that are kept.
                      PrintableCase{"NoBreakSpaceAndSpace", WSTR(" \xa0~"), " \xC2\xA0~"},
                      PrintableCase{"NonAsciiKept", WSTR("N\u00e3o encontrado \u65e5\u672c"),
                                    "N\xC3\xA3o encontrado \xE6\x97\xA5\xE6\x9C\xAC"}),
    [](const ::testing::TestParamInfo<PrintableCase>& info) { return std::string(info.param.name); });

// A text longer than the buffer is cut there, an escape too: the buffer stays terminated
// and holds no raw control character.
TEST(PrintableTextCutTest, AnEscapeThatDoesNotFitIsCut) {
  WCHAR buffer[6];
  WideText out(buffer, 6);
  AppendPrintable(WSTR("abc\x1b[2J"), &out);
  EXPECT_EQ(Narrow(out.Text()), "abc\\x");
  EXPECT_FALSE(out.Complete());
}

}  // namespace
