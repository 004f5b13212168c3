// InternetCrackUrlW on a table of URLs, in both ways a caller can ask for components.
#include <gtest/gtest.h>

#include <string>

#include "platform/wininet.h"
#include "wininet_test_helpers.h"

namespace {

using wininet_test::HostAndPathParts;
using wininet_test::Narrow;

struct CrackCase {
  const char16_t* url;
  INTERNET_SCHEME scheme;
  const char* scheme_text;
  const char* host;
  // The scheme's default when the URL gives no number, even after a bare colon: 80, 443 or 21, and
  // 0 for the unknown scheme mms.
  INTERNET_PORT port;
  const char* user;
  const char* password;
  const char* path_with_extra;  // the path when no extra information is asked for
  const char* path;             // the path when it is
  const char* extra;            // the extra information
};

// The rows also fix the splitting rules. Scheme and host keep their letter case, the last @ ends
// the user part (a@b@host gives user a@b), the first colon in that part starts the password
// (user:pa:ss gives pa:ss), and an IPv6 host keeps its brackets. A missing path stays empty
// instead of becoming a slash.
const CrackCase kCrackCases[] = {
    {u"http://example.com/a/b.ogg", INTERNET_SCHEME_HTTP, "http", "example.com", 80, "", "", "/a/b.ogg",
     "/a/b.ogg", ""},
    {u"https://example.com/", INTERNET_SCHEME_HTTPS, "https", "example.com", 443, "", "", "/", "/", ""},
    {u"HTTP://Example.COM:8080/x", INTERNET_SCHEME_HTTP, "HTTP", "Example.COM", 8080, "", "", "/x", "/x", ""},
    {u"http://example.com", INTERNET_SCHEME_HTTP, "http", "example.com", 80, "", "", "", "", ""},
    {u"http://example.com:/p", INTERNET_SCHEME_HTTP, "http", "example.com", 80, "", "", "/p", "/p", ""},
    {u"http://host/s?q=1&r=2", INTERNET_SCHEME_HTTP, "http", "host", 80, "", "", "/s?q=1&r=2", "/s",
     "?q=1&r=2"},
    {u"http://host/s#frag", INTERNET_SCHEME_HTTP, "http", "host", 80, "", "", "/s#frag", "/s", "#frag"},
    {u"http://host?q", INTERNET_SCHEME_HTTP, "http", "host", 80, "", "", "?q", "", "?q"},
    {u"http://user@host/p", INTERNET_SCHEME_HTTP, "http", "host", 80, "user", "", "/p", "/p", ""},
    {u"http://user:pa:ss@host:81/p", INTERNET_SCHEME_HTTP, "http", "host", 81, "user", "pa:ss", "/p", "/p",
     ""},
    {u"http://a@b@host/p", INTERNET_SCHEME_HTTP, "http", "host", 80, "a@b", "", "/p", "/p", ""},
    {u"http://[::1]:8000/v6", INTERNET_SCHEME_HTTP, "http", "[::1]", 8000, "", "", "/v6", "/v6", ""},
    {u"http://127.0.0.1:65535/", INTERNET_SCHEME_HTTP, "http", "127.0.0.1", 65535, "", "", "/", "/", ""},
    {u"ftp://files.example/pub", INTERNET_SCHEME_FTP, "ftp", "files.example", 21, "", "", "/pub", "/pub", ""},
    {u"mms://media.example/live", INTERNET_SCHEME_UNKNOWN, "mms", "media.example", 0, "", "", "/live",
     "/live", ""},
    {u"http://host/with space/\u00e9", INTERNET_SCHEME_HTTP, "http", "host", 80, "", "", "/with space/\u00e9",
     "/with space/\u00e9", ""},
};

// For components that point into the URL: they have no terminator of their own, so the length must
// bound the copy.
std::string Text(LPCWSTR text, DWORD length) { return Narrow(std::u16string(text, length)); }

class CrackUrlTest : public ::testing::TestWithParam<CrackCase> {};

TEST_P(CrackUrlTest, CopiesIntoBuffers) {
  const CrackCase& c = GetParam();
  // Both rounds build the buffers and the structure afresh, because the call overwrites the
  // lengths with its results.
  for (bool with_extra : {false, true}) {
    SCOPED_TRACE(with_extra ? "extra asked for" : "no extra");
    WCHAR scheme[32], host[256], user[64], password[64], path[256], extra[256];
    URL_COMPONENTSW parts{};
    // Must be set before the call: a wrong size is refused with ERROR_INVALID_PARAMETER, as the
    // last test checks.
    parts.dwStructSize = sizeof(parts);
    parts.lpszScheme = scheme;
    // On input each length is the buffer's capacity in characters, terminator included. On return
    // it is the length of the text without the terminator.
    parts.dwSchemeLength = 32;
    parts.lpszHostName = host;
    parts.dwHostNameLength = 256;
    parts.lpszUserName = user;
    parts.dwUserNameLength = 64;
    parts.lpszPassword = password;
    parts.dwPasswordLength = 64;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = 256;
    // Left null with length 0, the extra information counts as not asked for and stays at the end
    // of the path.
    if (with_extra) {
      parts.lpszExtraInfo = extra;
      parts.dwExtraInfoLength = 256;
    }
    std::u16string url = c.url;
    // The length passed here counts the terminator too, and the expected parts must come out
    // without it.
    ASSERT_TRUE(InternetCrackUrlW(url.c_str(), static_cast<DWORD>(url.size() + 1), 0, &parts))
        << GetLastError();
    EXPECT_EQ(parts.nScheme, c.scheme);
    EXPECT_EQ(parts.nPort, c.port);
    EXPECT_EQ(Narrow(scheme), c.scheme_text);
    EXPECT_EQ(parts.dwSchemeLength, std::string(c.scheme_text).size());
    EXPECT_EQ(Narrow(host), c.host);
    EXPECT_EQ(Narrow(user), c.user);
    EXPECT_EQ(Narrow(password), c.password);
    EXPECT_EQ(Narrow(path), with_extra ? c.path : c.path_with_extra);
    EXPECT_EQ(parts.dwUrlPathLength, std::u16string(path).size());
    if (with_extra) {
      EXPECT_EQ(Narrow(extra), c.extra);
    }
  }
}

// A null pointer with a nonzero length asks for a pointer into the URL instead of a copy. The 1 is
// only a request, not a capacity, and the real length replaces it.
TEST_P(CrackUrlTest, PointsIntoTheUrl) {
  const CrackCase& c = GetParam();
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwHostNameLength = 1;
  parts.dwUrlPathLength = 1;
  parts.dwExtraInfoLength = 1;
  // The returned pointers refer to this string, so it has to outlive every check below.
  std::u16string url = c.url;
  // A URL length of 0 means the text runs up to its terminator.
  ASSERT_TRUE(InternetCrackUrlW(url.c_str(), 0, 0, &parts));
  ASSERT_NE(parts.lpszHostName, nullptr);
  EXPECT_GE(parts.lpszHostName, url.c_str());
  // Strictly below the end, since a URL with an empty host is refused and an accepted one has at
  // least one host character.
  EXPECT_LT(parts.lpszHostName, url.c_str() + url.size());
  EXPECT_EQ(Text(parts.lpszHostName, parts.dwHostNameLength), c.host);
  EXPECT_EQ(Text(parts.lpszUrlPath, parts.dwUrlPathLength), c.path);
  EXPECT_EQ(Text(parts.lpszExtraInfo, parts.dwExtraInfoLength), c.extra);
  EXPECT_EQ(parts.lpszScheme, nullptr);  // not asked for
  EXPECT_EQ(parts.nPort, c.port);
}

INSTANTIATE_TEST_SUITE_P(Urls, CrackUrlTest, ::testing::ValuesIn(kCrackCases));

// Two kinds of refusal. Text that does not start with a valid scheme and :// gives the scheme
// error, which covers mailto: and a scheme starting with a digit. After a good scheme, an empty
// host, a port outside 1 to 65535, an unclosed bracket, a space in the host or a control character
// gives the URL error.
TEST(CrackUrlFailureTest, RefusesWhatCannotBeSplit) {
  struct Case {
    const char16_t* url;
    DWORD error;
  } cases[] = {
      {u"", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
      {u"example.com/file", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
      {u"/relative/path", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
      {u"mailto:someone@example.com", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
      {u"1http://host/", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
      {u"http://", ERROR_INTERNET_INVALID_URL},
      {u"http:///path", ERROR_INTERNET_INVALID_URL},
      {u"http://host:port/", ERROR_INTERNET_INVALID_URL},
      {u"http://host:0/", ERROR_INTERNET_INVALID_URL},
      {u"http://host:65536/", ERROR_INTERNET_INVALID_URL},
      {u"http://host:123456/", ERROR_INTERNET_INVALID_URL},
      {u"http://[::1/", ERROR_INTERNET_INVALID_URL},
      {u"http://ho st/", ERROR_INTERNET_INVALID_URL},
      {u"http://host/a\r\nX-Injected: 1", ERROR_INTERNET_INVALID_URL},
      {u"http://host/a\nb", ERROR_INTERNET_INVALID_URL},
      {u"http://host/\tb", ERROR_INTERNET_INVALID_URL},
      {u"http://ho\rst/", ERROR_INTERNET_INVALID_URL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.url));
    WCHAR host[64], path[64];
    // Built anew for each case, so no length or pointer carries over from the one before.
    URL_COMPONENTSW parts = HostAndPathParts(host, 64, path, 64);
    EXPECT_FALSE(InternetCrackUrlW(c.url, 0, 0, &parts));
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST(CrackUrlFailureTest, BufferTooSmallReportsTheSizeNeeded) {
  WCHAR host[8], path[64];
  // The array holds 8 characters but only 4 are declared, one too few for abcd with its
  // terminator.
  URL_COMPONENTSW parts = HostAndPathParts(host, 4, path, 64);
  EXPECT_FALSE(InternetCrackUrlW(u"http://abcd/x", 0, 0, &parts));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(parts.dwHostNameLength, 5u);  // four characters and the terminator
  // Lengths are both input and output, so a retry with the same structure must set them back to
  // capacities. Five is the exact fit.
  parts.dwHostNameLength = 5;
  parts.dwUrlPathLength = 64;  // the first call reported what it copied there
  EXPECT_TRUE(InternetCrackUrlW(u"http://abcd/x", 0, 0, &parts));
  EXPECT_EQ(Narrow(host), "abcd");
  // Success reports 4, without the terminator, where the failure above reported 5 with it.
  EXPECT_EQ(parts.dwHostNameLength, 4u);
}

TEST(CrackUrlFailureTest, LengthLimitsTheUrlAndBadArgumentsAreRefused) {
  WCHAR host[64], path[64];
  URL_COMPONENTSW parts = HostAndPathParts(host, 64, path, 64);
  // Only the first 17 characters count.
  ASSERT_TRUE(InternetCrackUrlW(u"http://host/abcdefgh", 17, 0, &parts));
  // The scheme and :// take 7 characters and the host 4, which leaves 6 of the 17 for the path.
  EXPECT_EQ(Narrow(path), "/abcde");
  EXPECT_FALSE(InternetCrackUrlW(nullptr, 0, 0, &parts));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // The structure still holds lengths returned by the successful call, not capacities, so the
  // error expected below relies on the size being checked before the buffers.
  parts.dwStructSize = 12;
  EXPECT_FALSE(InternetCrackUrlW(u"http://host/", 0, 0, &parts));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
