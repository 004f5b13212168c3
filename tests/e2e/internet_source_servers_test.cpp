// The internet source filter against real third-party servers on loopback: nginx
// serving a large file, a TLS server, and a proxy that demands credentials.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "support/scoped_env.h"
#include "support/server_process.h"
#include "support/source_fixture.h"

namespace test_support {
namespace {

// Each test gets its own nginx, run from a temporary directory that holds the configuration, the
// pid file, the error log and the served file. Without nginx installed the test is skipped before
// anything is written or started.
class NginxTest : public SourceFixture {
 protected:
  void SetUp() override {
    SourceFixture::SetUp();
    if (!HaveProgram("nginx")) GTEST_SKIP() << "nginx not installed";
    // When started as root, nginx runs its workers under an unprivileged account, which must be
    // able to enter this directory to open the file.
    std::system(("chmod 755 '" + directory_.path() + "'").c_str());
    body_ = PatternBytes(64 * 1024 * 1024, 21);
    std::ofstream(directory_.File("big.bin"), std::ios::binary) << body_;
    port_ = FreePort();
    const std::string& dir = directory_.path();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before nginx reads it. `daemon off` keeps nginx in the foreground as the direct child, and
    // the temp paths replace built-in defaults that an ordinary user may be unable to write.
    std::ofstream(directory_.File("nginx.conf"))
        << "daemon off;\nworker_processes 1;\npid " << dir << "/nginx.pid;\nerror_log " << dir
        << "/error.log;\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n  sendfile on;\n"
        << "  client_body_temp_path " << dir << ";\n  proxy_temp_path " << dir << ";\n  fastcgi_temp_path "
        << dir << ";\n  uwsgi_temp_path " << dir << ";\n  scgi_temp_path " << dir << ";\n"
        << "  server { listen 127.0.0.1:" << port_ << "; root " << dir << "; }\n}\n";
    std::system(("chmod a+r '" + directory_.File("big.bin") + "'").c_str());
    ASSERT_TRUE(nginx_.Start({"nginx", "-c", directory_.File("nginx.conf"), "-p", dir}, dir));
    // A started process may not be listening yet; a Load sent too early would be refused.
    ASSERT_TRUE(WaitForListener(port_)) << "nginx did not start";
  }

  // Declared before the process, so the directory object is destroyed after it.
  TempDirectory directory_;
  ChildProcess nginx_;
  int port_ = 0;
  std::string body_;
};

TEST_F(NginxTest, A64MiBFileArrivesWholeInTiledSamples) {
  Fetch("http://127.0.0.1:" + std::to_string(port_) + "/big.bin");
  EXPECT_TRUE(capture_->Bytes() == body_) << "received " << capture_->ByteCount() << " bytes";
  // Equal bytes alone would not show wrong sample positions, so the positions are checked
  // separately.
  EXPECT_TRUE(capture_->PositionsTile());
  EXPECT_EQ(capture_->EndOfStreamCount(), 1);
  EXPECT_EQ(BytesReceived(), static_cast<LONGLONG>(body_.size()));
}

// Serves a file over TLS with a certificate signed by a CA made for the run. The fixture leaves
// trust alone: each test sets the CA variable itself before its first Load.
class TlsTest : public SourceFixture {
 protected:
  void SetUp() override {
    SourceFixture::SetUp();
    if (!HaveProgram("openssl")) GTEST_SKIP() << "openssl command line tool not installed";
    const std::string& dir = directory_.path();
    // Test-only keys: a CA and a server certificate for 127.0.0.1.
    std::string script =
        "cd '" + dir +
        "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
        "-subj '/CN=Test CA' && openssl req -newkey rsa:2048 -nodes -keyout server.key -out "
        "server.csr -subj /CN=test && printf 'subjectAltName=IP:127.0.0.1\\n' > server.ext && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out "
        "server.pem -days 2 -extfile server.ext >/dev/null 2>&1";
    // The steps are joined by &&, so a failure in one of them gives a nonzero status here.
    ASSERT_EQ(std::system(script.c_str()), 0);
    body_ = PatternBytes(100000, 22);
    std::ofstream(directory_.File("media.bin"), std::ios::binary) << body_;
    // Port 0 lets the system pick a free port, and -WWW serves files by path relative to the
    // server's working directory.
    ASSERT_TRUE(server_process_.Start({"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert",
                                       dir + "/server.pem", "-key", dir + "/server.key", "-WWW"},
                                      dir));
    std::string line;
    ASSERT_TRUE(server_process_.ReadLineContaining("ACCEPT", &line));
    url_ = "https://127.0.0.1:" + line.substr(line.rfind(':') + 1) + "/media.bin";
  }

  TempDirectory directory_;
  ChildProcess server_process_;
  std::string body_;
  std::string url_;
};

TEST_F(TlsTest, HttpsWorksWhenTheCertificateIsTrusted) {
  ScopedEnv trust(PLATFORM_CA_FILE_ENV, directory_.File("ca.pem").c_str());
  Fetch(url_);
  EXPECT_TRUE(capture_->Bytes() == body_);
}

TEST_F(TlsTest, HttpsFailsWhenTheCertificateIsNotTrusted) {
  ScopedEnv trust(PLATFORM_CA_FILE_ENV, nullptr);
  EXPECT_EQ(Load(url_), E_FAIL);
}

// Puts tinyproxy, which demands a login, between the filter and the fixture's own server. That
// server's request log then shows what the proxy let through.
class ProxyTest : public SourceFixture {
 protected:
  void SetUp() override {
    SourceFixture::SetUp();
    if (!HaveProgram("tinyproxy")) GTEST_SKIP() << "tinyproxy not installed";
    server_.Handle("/file", Answer::File("through the proxy"));
    int proxy_port = FreePort();
    std::ofstream(directory_.File("tinyproxy.conf"))
        << "Port " << proxy_port << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nLogLevel Critical\n"
        << "BasicAuth alice s3cret\n";
    ASSERT_TRUE(
        proxy_.Start({"tinyproxy", "-d", "-c", directory_.File("tinyproxy.conf")}, directory_.path()));
    ASSERT_TRUE(WaitForListener(proxy_port)) << "tinyproxy did not start";
    std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy_port);
    // Set here so that it is in place before a test's first Load, which makes the session.
    env_.emplace_back(new ScopedEnv("http_proxy", proxy_url.c_str()));
    env_.emplace_back(new ScopedEnv("no_proxy", nullptr));
    env_.emplace_back(new ScopedEnv("NO_PROXY", nullptr));
  }

  void TearDown() override {
    // The fixture is torn down while the proxy variables still hold; only then are the ScopedEnv
    // objects destroyed.
    SourceFixture::TearDown();
    env_.clear();
  }

  TempDirectory directory_;
  ChildProcess proxy_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

TEST_F(ProxyTest, CredentialsSetBeforeTheFirstLoadLetTheRequestThrough) {
  ASSERT_EQ(info_->SetUserName(WSTR("alice")), S_OK);
  ASSERT_EQ(info_->SetPassword(WSTR("s3cret")), S_OK);
  Fetch(server_.Url("/file"));
  EXPECT_EQ(capture_->Bytes(), "through the proxy");
  ASSERT_EQ(server_.RequestsFor("/file").size(), 1u);
  // A proxy adds Via when forwarding, so this rules out a direct connection.
  EXPECT_TRUE(server_.RequestsFor("/file")[0].HasHeader("Via"));
}

TEST_F(ProxyTest, AWrongPasswordGetsNoBody) {
  ASSERT_EQ(info_->SetUserName(WSTR("alice")), S_OK);
  ASSERT_EQ(info_->SetPassword(WSTR("wrong")), S_OK);
  EXPECT_EQ(Load(server_.Url("/file")), E_FAIL);
  // The refusal came from the proxy: the server behind it saw no request.
  EXPECT_TRUE(server_.RequestsFor("/file").empty());
}

TEST_F(ProxyTest, CredentialsSetAfterTheFirstLoadDoNotReachTheProxy) {
  // The session, and with it the proxy credentials, is made by the first Load.
  EXPECT_EQ(Load(server_.Url("/file")), E_FAIL);
  // The setters still succeed after the first Load, although the existing session does not take up
  // the new values.
  ASSERT_EQ(info_->SetUserName(WSTR("alice")), S_OK);
  ASSERT_EQ(info_->SetPassword(WSTR("s3cret")), S_OK);
  EXPECT_EQ(Load(server_.Url("/file")), E_FAIL);
  EXPECT_TRUE(server_.RequestsFor("/file").empty());
}

}  // namespace
}  // namespace test_support
