// Proxy use of the Linux WinINet layer: the system's settings (http_proxy) with proxy
// credentials on the session, against a real tinyproxy that demands Basic credentials.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "platform/wininet.h"
#include "support/http_test_server.h"
#include "support/scoped_env.h"
#include "support/server_process.h"
#include "wininet_test_helpers.h"

namespace {

using test_support::Answer;
using test_support::ChildProcess;
using test_support::FreePort;
using test_support::HaveProgram;
using test_support::HttpTestServer;
using test_support::Route;
using test_support::TempDirectory;
using test_support::WaitForListener;
using namespace wininet_test;

using test_support::ScopedEnv;

// Runs a tinyproxy child in front of a local HTTP server and points http_proxy at it for the
// length of one test.
class WininetProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, and it comes before any process or
    // variable needs undoing.
    if (!HaveProgram("tinyproxy")) GTEST_SKIP() << "tinyproxy not installed";
    ASSERT_TRUE(server_.Ok());
    server_.Handle("/file", Answer::File("through the proxy"));
    proxy_port_ = FreePort();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before tinyproxy reads it.
    std::ofstream(directory_.File("tinyproxy.conf"))
        << "Port " << proxy_port_ << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nLogLevel Critical\n"
        << "BasicAuth alice s3cret\n";
    // The -d flag keeps tinyproxy in the foreground, so the child started here is the proxy
    // itself.
    ASSERT_TRUE(
        proxy_.Start({"tinyproxy", "-d", "-c", directory_.File("tinyproxy.conf")}, directory_.path()));
    // Starting the process does not mean the port is open; without the wait the first request
    // could be refused.
    ASSERT_TRUE(WaitForListener(proxy_port_)) << "tinyproxy did not start";
    std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy_port_);
    env_.emplace_back(new ScopedEnv("http_proxy", proxy_url.c_str()));
    env_.emplace_back(new ScopedEnv("no_proxy", nullptr));
    env_.emplace_back(new ScopedEnv("NO_PROXY", nullptr));
  }

  // This runs after a skipped SetUp as well, when the list is still empty.
  void TearDown() override { env_.clear(); }

  OpenOptions WithProxyPassword(const char16_t* password) {
    OpenOptions options;
    options.proxy_user = u"alice";
    options.proxy_password = password;
    return options;
  }

  // Members are destroyed in reverse order, so proxy_ goes before the directory that holds its
  // configuration.
  TempDirectory directory_;
  ChildProcess proxy_;
  int proxy_port_ = 0;
  HttpTestServer server_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

TEST_F(WininetProxyTest, ProxyCredentialsLetTheRequestThrough) {
  Exchange exchange = OpenGet(server_.Url("/file"), WithProxyPassword(u"s3cret"));
  ASSERT_TRUE(HttpSendRequestW(exchange.request.get(), nullptr, 0, nullptr, 0)) << GetLastError();
  EXPECT_EQ(StatusCode(exchange.request.get()), 200u);
  std::string body;
  ASSERT_TRUE(ReadAll(exchange.request.get(), 8192, &body));
  EXPECT_EQ(body, "through the proxy");
  auto requests = server_.RequestsFor("/file");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].HasHeader("Via"));  // it came by the proxy
  // The credentials are meant for the proxy alone and must not travel on to the server.
  EXPECT_FALSE(requests[0].HasHeader("Proxy-Authorization"));
}

TEST_F(WininetProxyTest, WrongOrMissingProxyCredentialsAreRefused) {
  // tinyproxy asks for credentials with 407 and turns a wrong password away with 401.
  struct Case {
    const char16_t* password;
    DWORD status;
  } cases[] = {{nullptr, 407}, {u"wrong", 401}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password == nullptr ? "no credentials" : "wrong password");
    Exchange exchange =
        OpenGet(server_.Url("/file"), c.password == nullptr ? OpenOptions() : WithProxyPassword(c.password));
    // A refusal by the proxy is still an HTTP answer, so the send succeeds and only the status
    // shows it.
    ASSERT_TRUE(HttpSendRequestW(exchange.request.get(), nullptr, 0, nullptr, 0)) << GetLastError();
    EXPECT_EQ(StatusCode(exchange.request.get()), c.status);
    std::string body;
    // The result does not matter here: whatever was read must not contain the file.
    ReadAll(exchange.request.get(), 8192, &body);
    EXPECT_EQ(body.find("through the proxy"), std::string::npos);
  }
  // Checked once after both cases: neither request may have got past the proxy.
  EXPECT_TRUE(server_.RequestsFor("/file").empty());
}

TEST_F(WininetProxyTest, DirectAccessIgnoresTheSystemProxy) {
  // SetUp has left http_proxy set, so only the direct access type keeps this request off the
  // proxy. No credentials are given, so a request that went there would come back as 407 instead
  // of 200.
  Handle session(InternetOpenW(kAgent, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
  Handle connection(InternetConnectW(session.get(), u"127.0.0.1", server_.Port(), nullptr, nullptr,
                                     INTERNET_SERVICE_HTTP, 0, 0));
  Handle request(HttpOpenRequestW(connection.get(), u"GET", u"/file", nullptr, nullptr, nullptr, 0, 0));
  ASSERT_TRUE(HttpSendRequestW(request.get(), nullptr, 0, nullptr, 0));
  EXPECT_EQ(StatusCode(request.get()), 200u);
  auto requests = server_.RequestsFor("/file");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].HasHeader("Via"));
}

}  // namespace
