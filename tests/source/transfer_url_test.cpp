// What Load makes of a URL before and around the transfer: only http and https are
// fetched, a fragment stays with the caller, credentials in the URL answer a challenge,
// redirects are limited, and a failed Load says in words why through the thread's error
// object (an untrusted certificate's words are checked beside the TLS server, in
// e2e/hostile_tls_test.cpp).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/transfer_fixture.h"

namespace test_support {
namespace {

// "{server}" in a URL stands for the test server's "http://127.0.0.1:<port>", "{port}"
// for its port.
std::string Expand(std::string url, const HttpTestServer& server) {
  for (auto [key, value] : {std::pair<std::string, std::string>{"{server}", server.Url("")},
                            std::pair<std::string, std::string>{"{port}", std::to_string(server.Port())}}) {
    for (std::size_t at; (at = url.find(key)) != std::string::npos;) url.replace(at, key.size(), value);
  }
  return url;
}

struct SchemeCase {
  const char* name;
  std::string url;
};

void PrintTo(const SchemeCase& c, std::ostream* os) { *os << c.name; }

class SchemeTest : public TransferFixture, public ::testing::WithParamInterface<SchemeCase> {};

TEST_P(SchemeTest, IsNotFetchedAndLoadSaysWhy) {
  server_.Handle("/f", Answer::File("must not be fetched"));
  EXPECT_EQ(Load(Expand(GetParam().url, server_)), E_FAIL);
  EXPECT_EQ(ErrorDescription(), "unsupported URL scheme");
  EXPECT_EQ(server_.ConnectionCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Schemes, SchemeTest,
                         ::testing::Values(SchemeCase{"Ftp", "ftp://127.0.0.1:{port}/f"},
                                           SchemeCase{"Unknown", "foo://127.0.0.1:{port}/f"},
                                           SchemeCase{"Misspelt", "htp://127.0.0.1:{port}/f"},
                                           SchemeCase{"File", "file:///etc/hostname"}),
                         [](const ::testing::TestParamInfo<SchemeCase>& info) { return info.param.name; });

TEST_F(TransferFixture, SchemesAreMatchedWithoutRegardToCase) {
  server_.Handle("/f", Answer::File("fetched"));
  RunToEnd(Expand("HTTP://127.0.0.1:{port}/f", server_));
  EXPECT_EQ(capture_->Bytes(), "fetched");
}

TEST_F(TransferFixture, AFragmentIsNotSent) {
  server_.Handle("/f", Answer::File("fragment"));
  RunToEnd(server_.Url("/f?x=1#part"));
  EXPECT_EQ(capture_->Bytes(), "fragment");
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(server_.Requests()[0].target, "/f?x=1");
}

struct UrlCredentialCase {
  const char* name;
  std::string in_url;    // user:password@ in the URL
  std::string set_user;  // through IInternetSourceInfo, if not empty
  std::string set_password;
  HRESULT load;
};

void PrintTo(const UrlCredentialCase& c, std::ostream* os) { *os << c.name; }

class UrlCredentialTest : public TransferFixture, public ::testing::WithParamInterface<UrlCredentialCase> {};

TEST_P(UrlCredentialTest, AnswerTheChallengeUnlessTheHostSetItsOwn) {
  const UrlCredentialCase& c = GetParam();
  server_.Handle("/secret",
                 Route(Answer::File("secret body")).Require(Route::Auth::kBasic, "alice", "s3cret"));
  if (!c.set_user.empty()) {
    std::u16string user = Wide(c.set_user);
    std::u16string password = Wide(c.set_password);
    ASSERT_EQ(info_->SetUserName(user.c_str()), S_OK);
    ASSERT_EQ(info_->SetPassword(password.c_str()), S_OK);
  }
  std::string url = "http://" + c.in_url + "@127.0.0.1:" + std::to_string(server_.Port()) + "/secret";
  EXPECT_EQ(Load(url), c.load);
  if (c.load == S_OK) {
    ASSERT_EQ(Connect(), S_OK);
    ASSERT_EQ(Run(), S_OK);
    EXPECT_TRUE(capture_->WaitForEndOfStream(10000));
    EXPECT_EQ(Stop(), S_OK);
    EXPECT_EQ(capture_->Bytes(), "secret body");
  } else {
    std::string description = ErrorDescription();
    EXPECT_EQ(description, "HTTP 401 Unauthorized");
    EXPECT_EQ(description.find(c.in_url.substr(c.in_url.find(':') + 1)), std::string::npos);
  }
  // The user name and password go in the Authorization field, never in the request line.
  for (const RecordedRequest& request : server_.Requests()) {
    EXPECT_EQ(request.target, "/secret");
    EXPECT_EQ(request.Header("Host"), "127.0.0.1:" + std::to_string(server_.Port()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    UrlCredentials, UrlCredentialTest,
    ::testing::Values(UrlCredentialCase{"Used", "alice:s3cret", "", "", S_OK},
                      UrlCredentialCase{"WrongPasswordFails", "alice:guess", "", "", E_FAIL},
                      UrlCredentialCase{"HostsOwnWin", "alice:guess", "alice", "s3cret", S_OK},
                      UrlCredentialCase{"HostsOwnWinEvenIfWrong", "alice:s3cret", "alice", "guess", E_FAIL}),
    [](const ::testing::TestParamInfo<UrlCredentialCase>& info) { return info.param.name; });

// A chain of `hops` redirects /r0 -> /r1 -> ... ending at /f.
void RedirectChain(HttpTestServer* server, int hops) {
  for (int i = 0; i < hops; ++i) {
    std::string next = i + 1 < hops ? "/r" + std::to_string(i + 1) : "/f";
    server->Handle("/r" + std::to_string(i), Answer::Redirect(302, server->Url(next)));
  }
  server->Handle("/f", Answer::File("arrived"));
}

TEST_F(TransferFixture, TenRedirectsAreFollowed) {
  RedirectChain(&server_, 10);
  RunToEnd(server_.Url("/r0"));
  EXPECT_EQ(capture_->Bytes(), "arrived");
}

TEST_F(TransferFixture, AnEleventhRedirectFailsTheLoad) {
  RedirectChain(&server_, 11);
  EXPECT_EQ(Load(server_.Url("/r0")), E_FAIL);
  EXPECT_TRUE(server_.RequestsFor("/f").empty());
}

TEST_F(TransferFixture, ARedirectLoopEnds) {
  server_.Handle("/loop", Answer::Redirect(302, server_.Url("/loop")));
  EXPECT_EQ(Load(server_.Url("/loop")), E_FAIL);
  EXPECT_LE(server_.RequestsFor("/loop").size(), 11u);
}

TEST_F(TransferFixture, ARedirectToAnotherSchemeIsNotFollowed) {
  server_.Handle("/away", Answer::Redirect(302, Expand("ftp://127.0.0.1:{port}/f", server_)));
  server_.Handle("/f", Answer::File("must not be fetched"));
  EXPECT_EQ(Load(server_.Url("/away")), E_FAIL);
  EXPECT_TRUE(server_.RequestsFor("/f").empty());
}

struct DescriptionCase {
  const char* name;
  std::string url;  // with {server} and {port}
  std::string description;
};

void PrintTo(const DescriptionCase& c, std::ostream* os) { *os << c.name; }

class FailedLoadTest : public TransferFixture, public ::testing::WithParamInterface<DescriptionCase> {};

TEST_P(FailedLoadTest, LeavesADescriptionOnTheThread) {
  server_.Handle("/gone", Answer::NotFound());
  server_.Handle("/forbidden", Answer::Page("HTTP/1.1 403 Forbidden", kNotFoundPage, "text/html"));
  server_.Handle("/broken", Answer().Head("HTTP/1.1 500 Internal Server Error", {{"Content-Length", "0"}}));
  EXPECT_EQ(Load(Expand(GetParam().url, server_)), E_FAIL);
  EXPECT_EQ(ErrorDescription(), GetParam().description);
  // Taken: the thread has none left.
  IErrorInfo* again = nullptr;
  EXPECT_EQ(GetErrorInfo(0, &again), S_FALSE);
  EXPECT_EQ(again, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    LoadFailures, FailedLoadTest,
    ::testing::Values(DescriptionCase{"NotFound", "{server}/gone", "HTTP 404 Not Found"},
                      DescriptionCase{"Forbidden", "{server}/forbidden", "HTTP 403 Forbidden"},
                      DescriptionCase{"ServerError", "{server}/broken", "HTTP 500 Internal Server Error"},
                      DescriptionCase{"ConnectionRefused", "http://127.0.0.1:1/", "connection refused"},
                      DescriptionCase{"HostNotFound", "http://no-such-host.invalid/", "host not found"}),
    [](const ::testing::TestParamInfo<DescriptionCase>& info) { return info.param.name; });

}  // namespace
}  // namespace test_support
