// What a mistyped option or URL most likely meant: the nearest option of the command,
// and for a URL that does not begin with http:// or https://, the URL it was meant to
// be, or a plain refusal when nothing comes close.
#include "suggestion.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "url_scheme.h"

namespace {

const std::vector<std::string> kGetOptions = {"-h",          "--help",        "-o",     "--output",
                                              "-O",          "--remote-name", "--user", "--password-file",
                                              "--max-bytes", "--seconds",     "-q",     "--quiet"};

struct OptionCase {
  const char* name;
  const char* typed;
  const char* meant;  // empty: nothing is near enough
};

void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class ClosestOptionTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(ClosestOptionTest, SuggestsTheNearestOptionOrNone) {
  EXPECT_EQ(ClosestOption(GetParam().typed, kGetOptions), GetParam().meant);
}

INSTANTIATE_TEST_SUITE_P(
    Typed, ClosestOptionTest,
    ::testing::Values(OptionCase{"Swapped", "--outptu", "--output"},
                      OptionCase{"Dropped", "--ouput", "--output"},
                      OptionCase{"Doubled", "--outpput", "--output"},
                      OptionCase{"WithItsValue", "--outptu=song.ogg", "--output"},
                      OptionCase{"Capitals", "--OUTPUT", "--output"},
                      OptionCase{"TwoEditsInALongName", "--pasword-fle", "--password-file"},
                      OptionCase{"UniqueBeginning", "--max", "--max-bytes"},
                      OptionCase{"ShortOptionWithTwoDashes", "--O", "-O"},
                      OptionCase{"ShortWordOneEdit", "--usr", "--user"},
                      // "se" begins --seconds only; "--re" --remote-name only.
                      OptionCase{"ShortBeginning", "--se", "--seconds"},
                      // Two edits in a short word are anything: no guess.
                      OptionCase{"ShortWordTwoEdits", "--uzr", ""},
                      OptionCase{"Unrelated", "--frobnicate", ""},
                      // One letter off a short option is one edit from every short option.
                      OptionCase{"OtherShortLetter", "-Z", ""}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

// A beginning that fits more than one option names none of them.
TEST(ClosestOptionTest, AmbiguousBeginningSuggestsNothing) {
  EXPECT_EQ(ClosestOption("--max", {"--max-bytes", "--max-rate"}), "");
  EXPECT_EQ(ClosestOption("--max-b", {"--max-bytes", "--max-rate"}), "--max-bytes");
}

TEST(EditDistanceTest, CountsASwapOfNeighboursAsOneEdit) {
  EXPECT_EQ(EditDistance("output", "output"), 0u);
  EXPECT_EQ(EditDistance("outptu", "output"), 1u);
  EXPECT_EQ(EditDistance("gte", "get"), 1u);
  EXPECT_EQ(EditDistance("", "get"), 3u);
  EXPECT_EQ(EditDistance("ftp", "http"), 2u);
  EXPECT_EQ(EditDistance("kitten", "sitting"), 3u);
}

struct SchemeCase {
  const char* name;
  std::string url;
  bool accepted;
  const char* says;  // part of the refusal
};

void PrintTo(const SchemeCase& c, std::ostream* os) { *os << c.name; }

class CheckUrlSchemeTest : public ::testing::TestWithParam<SchemeCase> {};

TEST_P(CheckUrlSchemeTest, AcceptsHttpAndHttpsAndSaysWhatANearMissMeant) {
  const SchemeCase& c = GetParam();
  std::string why;
  EXPECT_EQ(CheckUrlScheme(c.url, &why), c.accepted) << why;
  if (!c.accepted) {
    EXPECT_NE(why.find(c.says), std::string::npos) << why;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Urls, CheckUrlSchemeTest,
    ::testing::Values(
        SchemeCase{"Http", "http://host/x", true, ""}, SchemeCase{"Https", "https://host/x", true, ""},
        SchemeCase{"CapitalScheme", "HTTP://host/x", true, ""},
        SchemeCase{"LetterMissing", "htp://host/x", false,
                   "unsupported URL scheme 'htp'; did you mean 'http://host/x'?"},
        SchemeCase{"LetterMissingOfHttps", "htps://host/x", false, "did you mean 'https://host/x'?"},
        SchemeCase{"LetterDoubled", "htttp://host/x", false, "did you mean 'http://host/x'?"},
        SchemeCase{"FirstLetterMissing", "ttp://host/x", false, "did you mean 'http://host/x'?"},
        SchemeCase{"OneSlash", "http:/host/x", false,
                   "the URL needs '://' after 'http'; did you mean 'http://host/x'?"},
        SchemeCase{"NoSlashes", "https:host/x", false, "did you mean 'https://host/x'?"},
        SchemeCase{"NoColon", "http//host/x", false, "did you mean 'http://host/x'?"},
        SchemeCase{"SemicolonForColon", "http;//host/x", false, "did you mean 'http://host/x'?"},
        SchemeCase{"Backslashes", "http:\\\\host/x", false, "did you mean 'http://host/x'?"},
        SchemeCase{"NoScheme", "example.org/a.ogg", false,
                   "the URL has no scheme; did you mean 'http://example.org/a.ogg'?"},
        SchemeCase{"HostAndPortOnly", "localhost:8080/a", false, "did you mean 'http://localhost:8080/a'?"},
        SchemeCase{"AddressOnly", "127.0.0.1/a", false, "did you mean 'http://127.0.0.1/a'?"},
        // A real scheme of something else is not a typo of http.
        SchemeCase{"OtherScheme", "ftp://host/x", false, "unsupported URL scheme 'ftp' (http and https"},
        SchemeCase{"OtherSchemeWithoutSlashes", "mailto:someone", false, "unsupported URL scheme 'mailto'"},
        // The suggestion repeats the URL: its password stays hidden.
        SchemeCase{"PasswordHidden", "htp://user:secret@host/x", false,
                   "did you mean 'http://user:***@host/x'?"},
        SchemeCase{"Empty", "", false, "the URL is empty"}),
    [](const ::testing::TestParamInfo<SchemeCase>& info) { return std::string(info.param.name); });

TEST(CheckUrlSchemeTest, NeverRepeatsAPassword) {
  std::string why;
  EXPECT_FALSE(CheckUrlScheme("htp://user:secret@host/x", &why));
  EXPECT_EQ(why.find("secret"), std::string::npos) << why;
}

}  // namespace
