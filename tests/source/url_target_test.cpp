// Where a redirect leads (a Location against the URL it came from) and where a request
// for a URL goes (server, port, TLS, target without the fragment or dot segments, the
// URL's credentials decoded), whatever the platform's splitter does with such URLs.
#include "source/url_target.h"

#include <gtest/gtest.h>

#include "source/url_parts.h"

#include <ostream>
#include <string>

#include "support/wide_text.h"

namespace {

using test_support::Narrow;
using test_support::Wide;
using test_support::WideString;

struct Redirect {
  const char* name;      // test name
  const char* base;      // the URL the redirect came from
  const char* location;  // its Location
  const char* resolved;  // where it leads
};

void PrintTo(const Redirect& c, std::ostream* os) { *os << c.name; }

class ResolveLocationTest : public ::testing::TestWithParam<Redirect> {};

TEST_P(ResolveLocationTest, LeadsWhereABrowserWouldGo) {
  WCHAR out[UrlTarget::kMaxUrlChars + 1];
  WideString base = Wide(GetParam().base);
  WideString location = Wide(GetParam().location);
  ASSERT_TRUE(ResolveLocation(base.c_str(), location.c_str(), out, UrlTarget::kMaxUrlChars + 1));
  EXPECT_EQ(Narrow(out), GetParam().resolved);
}

INSTANTIATE_TEST_SUITE_P(
    Locations, ResolveLocationTest,
    ::testing::Values(
        Redirect{"Absolute", "http://a.test/x/y", "https://b.test:8443/z?q", "https://b.test:8443/z?q"},
        Redirect{"SchemeRelative", "https://a.test/x", "//c.test/p", "https://c.test/p"},
        Redirect{"AbsolutePath", "http://a.test:81/x/y?old#f", "/new/path", "http://a.test:81/new/path"},
        Redirect{"RelativeToTheDirectory", "http://a.test/dir/file?q=1", "other", "http://a.test/dir/other"},
        Redirect{"RelativeWithoutAPath", "http://a.test", "file", "http://a.test/file"},
        Redirect{"RelativeAtTheRoot", "http://a.test/file", "next", "http://a.test/next"},
        Redirect{"QueryOnly", "http://a.test/p/f?a=1#top", "?b=2", "http://a.test/p/f?b=2"},
        Redirect{"LeadingSpaceIgnored", "http://a.test/x", "  /y", "http://a.test/y"},
        // A colon in a relative path is not a scheme.
        Redirect{"ColonInARelativePath", "http://a.test/d/f", "a/b:c", "http://a.test/d/a/b:c"},
        Redirect{"OtherSchemeStaysAbsolute", "http://a.test/x", "ftp://f.test/file", "ftp://f.test/file"},
        // Dot segments go as the reference is resolved; ".." never climbs above the root.
        Redirect{"DotsAboveTheRoot", "http://a.test/a/b/r-rel", "../../../../ok/100/9",
                 "http://a.test/ok/100/9"},
        Redirect{"DotsInAnAbsolutePath", "http://a.test/x", "/p/./q/../r", "http://a.test/p/r"},
        Redirect{"FinalDotDotKeepsTheSlash", "http://a.test/d/e/f", "g/..", "http://a.test/d/e/"},
        Redirect{"FinalDotKeepsTheSlash", "http://a.test/d/f", ".", "http://a.test/d/"},
        Redirect{"DotsInAnAbsoluteUrl", "http://a.test/x", "http://b.test/a/../b/./c", "http://b.test/b/c"},
        Redirect{"DotsOfTheQueryAndFragmentStay", "http://a.test/x", "/p/../q?r=/../s#/./t",
                 "http://a.test/q?r=/../s#/./t"},
        Redirect{"NamesThatOnlyStartWithDots", "http://a.test/x", "/.well-known/..x/.../y",
                 "http://a.test/.well-known/..x/.../y"}),
    [](const ::testing::TestParamInfo<Redirect>& info) { return std::string(info.param.name); });

TEST(ResolveLocationLimits, AResultThatDoesNotFitIsRefused) {
  WCHAR out[16];
  WideString base = Wide("http://a.test/");
  WideString location = Wide("/a/much/longer/path");
  EXPECT_FALSE(ResolveLocation(base.c_str(), location.c_str(), out, 16));
  EXPECT_EQ(out[15], 0);  // cut, but still terminated
}

// WinINets differ on which error a text without any scheme gets.
constexpr DWORD kAnyError = ~0u;

struct Split {
  const char* name;           // test name
  const char* url;            // what is split
  DWORD error;                // 0 when it splits, else the WinINet error (or kAnyError)
  const char* host;           // the server
  int port;                   // its port
  bool secure;                // https
  const char* object;         // the request target as sent
  const char* user;           // the URL's own user name
  const char* password = "";  // its password
};

void PrintTo(const Split& c, std::ostream* os) { *os << c.name; }

class UrlTargetSplitTest : public ::testing::TestWithParam<Split> {};

TEST_P(UrlTargetSplitTest, GivesTheServerAndTheTarget) {
  const Split& c = GetParam();
  WideString url = Wide(c.url);
  UrlTarget target;
  DWORD error = 0;
  bool split = target.Split(url.c_str(), &error);
  ASSERT_EQ(split, c.error == 0);
  if (!split) {
    if (c.error != kAnyError) {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_TRUE(error == ERROR_INTERNET_INVALID_URL || error == ERROR_INTERNET_UNRECOGNIZED_SCHEME) << error;
    return;
  }
  EXPECT_EQ(Narrow(target.host), c.host);
  EXPECT_EQ(target.port, c.port);
  EXPECT_EQ(target.secure, c.secure);
  EXPECT_EQ(Narrow(target.object), c.object);
  EXPECT_EQ(Narrow(target.user), c.user);
  EXPECT_EQ(Narrow(target.password), c.password);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, UrlTargetSplitTest,
    ::testing::Values(
        Split{"Plain", "http://a.test/x/y.ogg", 0, "a.test", 80, false, "/x/y.ogg", ""},
        Split{"SecureWithPort", "https://a.test:8443/s", 0, "a.test", 8443, true, "/s", ""},
        Split{"NoPathIsTheRoot", "http://a.test", 0, "a.test", 80, false, "/", ""},
        Split{"QueryKept", "http://a.test/p?x=1&y=2", 0, "a.test", 80, false, "/p?x=1&y=2", ""},
        Split{"FragmentNeverSent", "http://a.test/p?x=1#part", 0, "a.test", 80, false, "/p?x=1", ""},
        Split{"FragmentWithoutQuery", "http://a.test/p#part", 0, "a.test", 80, false, "/p", ""},
        Split{"CredentialsTaken", "http://alice:pw@a.test/p", 0, "a.test", 80, false, "/p", "alice", "pw"},
        // Credentials are used decoded; what does not decode is refused, not sent as typed.
        Split{"CredentialsDecoded", "http://alice:p%40ss@a.test/", 0, "a.test", 80, false, "/", "alice",
              "p@ss"},
        Split{"CredentialsDecodedAsUtf8", "http://al%C3%AFce:%e2%82%ac@a.test/", 0, "a.test", 80, false, "/",
              "al\xC3\xAF"
              "ce",
              "\xE2\x82\xAC"},
        Split{"LonePercentStays", "http://u:100%@a.test/", 0, "a.test", 80, false, "/", "u", "100%"},
        Split{"EncodedZeroRefused", "http://u:a%00b@a.test/", ERROR_INTERNET_INVALID_URL, "", 0, false, "",
              ""},
        Split{"EncodedNonUtf8Refused", "http://u:%FF@a.test/", ERROR_INTERNET_INVALID_URL, "", 0, false, "",
              ""},
        // The path as it is resolved: dot segments go, ".." stops at the root.
        Split{"DotSegmentsRemoved", "http://a.test/x/../ok", 0, "a.test", 80, false, "/ok", ""},
        Split{"DotSegmentsAboveTheRoot", "http://a.test/../../ok/./100/9?q=/../x", 0, "a.test", 80, false,
              "/ok/100/9?q=/../x", ""},
        // Ports are checked here: some splitters wrap one past 65535 to another port.
        Split{"HighestPort", "http://a.test:65535/p", 0, "a.test", 65535, false, "/p", ""},
        Split{"PortPast65535Refused", "http://a.test:93616/p", ERROR_INTERNET_INVALID_URL, "", 0, false, "",
              ""},
        Split{"PortPast32BitsRefused", "http://a.test:4294967377/p", ERROR_INTERNET_INVALID_URL, "", 0, false,
              "", ""},
        Split{"PortZeroRefused", "http://a.test:0/p", ERROR_INTERNET_INVALID_URL, "", 0, false, "", ""},
        Split{"PortNotANumberRefused", "http://a.test:8o/p", ERROR_INTERNET_INVALID_URL, "", 0, false, "",
              ""},
        Split{"PortOfAnotherHostInThePassword", "http://u:x@y:1@a.test:99999/", ERROR_INTERNET_INVALID_URL,
              "", 0, false, "", ""},
        // A control character would reach the request line raw.
        Split{"CarriageReturnRefused", "http://a.test/ok\rX", ERROR_INTERNET_INVALID_URL, "", 0, false, "",
              ""},
        Split{"DeleteRefused", "http://a.test/ok\x7F", ERROR_INTERNET_INVALID_URL, "", 0, false, "", ""},
        Split{"FtpRefused", "ftp://a.test/file", ERROR_INTERNET_UNRECOGNIZED_SCHEME, "", 0, false, "", ""},
        Split{"TypoSchemeRefused", "htp://a.test/file", ERROR_INTERNET_UNRECOGNIZED_SCHEME, "", 0, false, "",
              ""},
        Split{"UnknownSchemeRefused", "foo://a.test/file", ERROR_INTERNET_UNRECOGNIZED_SCHEME, "", 0, false,
              "", ""},
        Split{"NotAUrl", "just words", kAnyError, "", 0, false, "", ""}),
    [](const ::testing::TestParamInfo<Split>& info) { return std::string(info.param.name); });

struct Decoding {
  const char* name;      // test name
  const char* encoded;   // a user name or password as the URL holds it
  const char16_t* text;  // decoded, or null when refused
};

void PrintTo(const Decoding& c, std::ostream* os) { *os << c.name; }

class DecodeUserInfoTest : public ::testing::TestWithParam<Decoding> {};

TEST_P(DecodeUserInfoTest, DecodesUtf8OrRefuses) {
  WideString text = Wide(GetParam().encoded);
  bool decoded = DecodeUserInfo(text.data());
  ASSERT_EQ(decoded, GetParam().text != nullptr);
  if (decoded) {
    WideString expected;
    for (const char16_t* c = GetParam().text; *c != 0; ++c) expected += static_cast<WCHAR>(*c);
    EXPECT_EQ(WideString(text.c_str()), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, DecodeUserInfoTest,
                         ::testing::Values(Decoding{"Plain", "alice", u"alice"},
                                           Decoding{"Ascii", "p%40ss%3A%25", u"p@ss:%"},
                                           Decoding{"TwoBytes", "caf%C3%A9", u"caf\u00E9"},
                                           Decoding{"FourBytesAreAPair", "%F0%9F%8E%B5", u"\U0001F3B5"},
                                           Decoding{"MalformedPercentStays", "%G1%4", u"%G1%4"},
                                           Decoding{"ZeroRefused", "a%00", nullptr},
                                           Decoding{"LoneContinuationRefused", "%80", nullptr},
                                           Decoding{"CutSequenceRefused", "%C3", nullptr},
                                           Decoding{"CutByAPlainCharacterRefused", "%C3x", nullptr},
                                           Decoding{"OverlongRefused", "%C0%AF", nullptr},
                                           Decoding{"SurrogateRefused", "%ED%A0%80", nullptr},
                                           Decoding{"PastUnicodeRefused", "%F4%90%80%80", nullptr}),
                         [](const ::testing::TestParamInfo<Decoding>& info) {
                           return std::string(info.param.name);
                         });

TEST(UrlTargetServer, CredentialsGoOnlyToTheSameServer) {
  UrlTarget a, b, c, d;
  DWORD error = 0;
  WideString u1 = Wide("http://Media.Test:8000/a"), u2 = Wide("http://media.test:8000/b"),
             u3 = Wide("http://media.test:8001/a"), u4 = Wide("https://media.test:8000/a");
  ASSERT_TRUE(a.Split(u1.c_str(), &error));
  ASSERT_TRUE(b.Split(u2.c_str(), &error));
  ASSERT_TRUE(c.Split(u3.c_str(), &error));
  ASSERT_TRUE(d.Split(u4.c_str(), &error));
  EXPECT_TRUE(a.SameServer(b));   // host names compare without case
  EXPECT_FALSE(a.SameServer(c));  // another port
  EXPECT_FALSE(a.SameServer(d));  // another scheme
}

}  // namespace
