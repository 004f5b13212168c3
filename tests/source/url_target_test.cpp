// Where a redirect leads (a Location against the URL it came from) and where a request
// for a URL goes (server, port, TLS, target without the fragment, the URL's credentials).
#include "source/url_target.h"

#include <gtest/gtest.h>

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
        Redirect{"OtherSchemeStaysAbsolute", "http://a.test/x", "ftp://f.test/file", "ftp://f.test/file"}),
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
  const char* name;    // test name
  const char* url;     // what is split
  DWORD error;         // 0 when it splits, else the WinINet error (or kAnyError)
  const char* host;    // the server
  int port;            // its port
  bool secure;         // https
  const char* object;  // the request target as sent
  const char* user;    // the URL's own user name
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
        Split{"CredentialsTaken", "http://alice:pw@a.test/p", 0, "a.test", 80, false, "/p", "alice"},
        Split{"FtpRefused", "ftp://a.test/file", ERROR_INTERNET_UNRECOGNIZED_SCHEME, "", 0, false, "", ""},
        Split{"TypoSchemeRefused", "htp://a.test/file", ERROR_INTERNET_UNRECOGNIZED_SCHEME, "", 0, false, "",
              ""},
        Split{"UnknownSchemeRefused", "foo://a.test/file", ERROR_INTERNET_UNRECOGNIZED_SCHEME, "", 0, false,
              "", ""},
        Split{"NotAUrl", "just words", kAnyError, "", 0, false, "", ""}),
    [](const ::testing::TestParamInfo<Split>& info) { return std::string(info.param.name); });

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
