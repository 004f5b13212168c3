// https through the Linux WinINet layer against openssl's own test server, with a test
// certificate authority made for the run: trusted only through INETSOURCE_CA_FILE.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "platform/wininet.h"
#include "support/http_test_server.h"
#include "support/server_process.h"
#include "wininet_test_helpers.h"

namespace {

using test_support::ChildProcess;
using test_support::HaveProgram;
using test_support::TempDirectory;
using namespace wininet_test;

// One openssl s_server -WWW serving the files of a directory.
struct TlsServer {
  // Ties the server's life to this struct, so deleting a TlsServer also destroys its ChildProcess.
  ChildProcess process;  // the openssl s_server
  int port = 0;          // where it listens, 0 if it did not start
};

// Keys, served file and both servers are made once and shared by all tests. They sit behind static
// pointers because gtest builds a new fixture object for each test, and the tests only read them.
class WininetTlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Returning here leaves every pointer null. SetUp looks for openssl again and skips before it
    // touches one.
    if (!HaveProgram("openssl")) return;
    directory_ = new TempDirectory;
    const std::string& dir = directory_->path();
    // Test-only keys: a CA, a server certificate for 127.0.0.1 and one for another name.
    std::string script =
        "cd '" + dir + "' && " +
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj '/CN=Test CA' && "
        "for name in good:IP:127.0.0.1 other:DNS:other.example; do "
        "  file=${name%%:*}; san=${name#*:}; "
        "  openssl req -newkey rsa:2048 -nodes -keyout $file.key -out $file.csr -subj /CN=test && "
        "  printf 'subjectAltName=%s\\n' $san > $file.ext && "
        "  openssl x509 -req -in $file.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out $file.pem -days 2 "
        "    -extfile $file.ext || exit 1; "
        "done >/dev/null 2>&1";
    // A failed script leaves good_ null, which the first assertion in SetUp turns into a failure
    // of each test.
    if (std::system(script.c_str()) != 0) return;
    body_ = new std::string(test_support::PatternBytes(100000, 11));
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // server starts.
    std::ofstream(directory_->File("media.bin"), std::ios::binary) << *body_;
    good_ = StartServer("good");
    other_ = StartServer("other");
  }

  static void TearDownTestSuite() {
    // The servers go before the directory they run in. Deleting null is harmless, so this also
    // works after an early return from SetUpTestSuite.
    delete good_;
    delete other_;
    delete directory_;
    delete body_;
    good_ = other_ = nullptr;
    directory_ = nullptr;
    body_ = nullptr;
  }

  // Never returns null: a server that did not start is reported by port 0. The caller owns the
  // result.
  static TlsServer* StartServer(const std::string& name) {
    auto server = std::make_unique<TlsServer>();
    const std::string& dir = directory_->path();
    // Port 0 lets the system pick a free port, which then has to be read from the server's output.
    // -WWW serves files relative to the working directory, hence dir as the last argument.
    if (!server->process.Start({"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert",
                                dir + "/" + name + ".pem", "-key", dir + "/" + name + ".key", "-WWW"},
                               dir)) {
      return server.release();
    }
    std::string line;
    if (server->process.ReadLineContaining("ACCEPT", &line)) {
      server->port = std::atoi(line.substr(line.rfind(':') + 1).c_str());
    }
    return server.release();
  }

  void SetUp() override {
    if (!HaveProgram("openssl")) GTEST_SKIP() << "openssl command line tool not installed";
    // Checking good_ is enough for both pointers, as SetUpTestSuite sets other_ right after it.
    ASSERT_NE(good_, nullptr);
    ASSERT_NE(good_->port, 0) << "openssl s_server did not start";
    ASSERT_NE(other_->port, 0) << "openssl s_server did not start";
  }

  // The environment belongs to the whole process, so trust left set here would reach
  // UnknownCaIsRefused, which depends on its absence.
  void TearDown() override { unsetenv(PLATFORM_CA_FILE_ENV); }

  static void TrustTestCa() { setenv(PLATFORM_CA_FILE_ENV, directory_->File("ca.pem").c_str(), 1); }

  static Exchange OpenSecure(int port) {
    OpenOptions options;
    // Added to the default flags rather than replacing them. The https scheme alone does not turn
    // on TLS, as the last test shows.
    options.flags |= INTERNET_FLAG_SECURE;
    return OpenGet("https://127.0.0.1:" + std::to_string(port) + "/media.bin", options);
  }

  static TempDirectory* directory_;
  static std::string* body_;
  static TlsServer* good_;
  static TlsServer* other_;
};

TempDirectory* WininetTlsTest::directory_ = nullptr;
std::string* WininetTlsTest::body_ = nullptr;
TlsServer* WininetTlsTest::good_ = nullptr;
TlsServer* WininetTlsTest::other_ = nullptr;

TEST_F(WininetTlsTest, HttpsWorksWithTheExtraTrustedCa) {
  TrustTestCa();
  Exchange exchange = OpenSecure(good_->port);
  ASSERT_TRUE(HttpSendRequestW(exchange.request.get(), nullptr, 0, nullptr, 0)) << GetLastError();
  EXPECT_EQ(StatusCode(exchange.request.get()), 200u);
  std::string body;
  ASSERT_TRUE(ReadAll(exchange.request.get(), 8192, &body));
  EXPECT_EQ(body, *body_);
}

// Same server and certificate as in the test above. Only the call to TrustTestCa is left out, so
// the refusal comes from the missing trust.
TEST_F(WininetTlsTest, UnknownCaIsRefused) {
  Exchange exchange = OpenSecure(good_->port);
  EXPECT_FALSE(HttpSendRequestW(exchange.request.get(), nullptr, 0, nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INVALID_CA);
}

TEST_F(WininetTlsTest, CertificateForAnotherNameIsRefused) {
  TrustTestCa();
  Exchange exchange = OpenSecure(other_->port);
  EXPECT_FALSE(HttpSendRequestW(exchange.request.get(), nullptr, 0, nullptr, 0));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_SEC_CERT_CN_INVALID);
}

TEST_F(WininetTlsTest, WithoutTheSecureFlagTheRequestIsPlainHttp) {
  // The https port spoken to in plain HTTP: the TLS server answers nothing usable.
  TrustTestCa();
  Exchange exchange = OpenGet("https://127.0.0.1:" + std::to_string(good_->port) + "/media.bin");
  EXPECT_FALSE(HttpSendRequestW(exchange.request.get(), nullptr, 0, nullptr, 0));
}

}  // namespace
