// What inetsrc get says when it fails: one line, "inetsrc: " first, the reason in words
// (the filter's error object for a failed open, the abort's cause with the counts, the
// system's words for a code), never a bare hexadecimal code.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "host_fixture.h"
#include "support/http_test_server.h"

namespace host_test {
namespace {

// A self-signed certificate for 127.0.0.1, served by openssl s_server: a certificate no
// one trusts.
class UntrustedTlsServer {
 public:
  // Never reports failure itself: port_ stays 0 when the certificate cannot be made or no attempt
  // gets a listener, so callers test Port() and skip. Each attempt asks for a new port, because
  // one that was free when asked for can be taken before openssl binds it.
  UntrustedTlsServer() {
    const std::string dir = work_.Path();
    std::string make = "cd '" + dir +
                       "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 "
                       "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) return;
    for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
      int port = FreeLoopbackPort();
      ChildProcess::Options options;
      options.stdout_path = dir + "/server.out";
      options.stderr_path = dir + "/server.err";
      // From the second attempt on, this also destroys the previous child, whose destructor kills
      // and reaps it.
      process_.reset(
          new ChildProcess("/usr/bin/openssl",
                           {"s_server", "-quiet", "-www", "-accept", "127.0.0.1:" + std::to_string(port),
                            "-cert", dir + "/cert.pem", "-key", dir + "/key.pem"},
                           options));
      // Polls for up to 250 x 20 ms = 5 s per attempt, so five failed attempts take about 25 s.
      // The port is stored only once it accepts a connection, so a nonzero Port() means a
      // listening server.
      for (int i = 0; i < 250 && port_ == 0; ++i) {
        if (PortAccepts(port)) port_ = port;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
  }
  // Members are destroyed in reverse order after this body: process_ goes first, killing and
  // reaping the child if it still runs, and only then work_, which holds the files the child was
  // started with.
  ~UntrustedTlsServer() {
    if (process_) process_->Signal(SIGTERM);
  }
  int Port() const { return port_; }
  std::string Certificate() const { return work_.File("cert.pem"); }

 private:
  TempDir work_;                           // the key, the certificate, the logs
  std::unique_ptr<ChildProcess> process_;  // openssl s_server
  int port_ = 0;                           // where it listens, 0 when it did not start
};

struct MessageCase {
  const char* name;
  // May also be a marker in braces, which UrlOf turns into a URL at run time, when the ports are
  // known.
  const char* path;        // on the test server; or a whole URL when it has "://"
  const char* says;        // part of the message
  int exit_code;           // expected
  bool output_unwritable;  // -o names a file in a directory that does not exist
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class HostMessageTest : public InetsrcTest, public ::testing::WithParamInterface<MessageCase> {
 protected:
  // Runs once before the suite's first case, so all cases share both servers and the certificate
  // is made only once.
  static void SetUpTestSuite() {
    server_ = new test_support::HttpTestServer;
    server_->Handle("/error", test_support::Answer::Page("HTTP/1.1 500 Internal Server Error", "oops\n",
                                                         test_support::Answer::kOctets));
    // The case sends no credentials, so the request ends in a 401.
    server_->Handle("/private", test_support::Route(test_support::Answer::File("private"))
                                    .Require(test_support::Route::Auth::kBasic, "alice", "s3cret"));
    // The head promises 100000 bytes but the connection closes after 20000, which gives the "20000
    // of 100000" in the expected message.
    server_->Handle(
        "/drop",
        test_support::Answer::LengthHead(100000).Bytes(RandomBytes(100000, 31).substr(0, 20000)).Close());
    server_->Handle("/file", test_support::Answer::File(RandomBytes(1000, 32)));
    // A reset can discard data the client has not yet read, so the expected text for this page
    // leaves out the received count.
    server_->Handle(
        "/reset",
        test_support::Answer::LengthHead(100000).Bytes(RandomBytes(100000, 33).substr(0, 20000)).Reset());
    // The reason phrase carries ESC, BEL, backspace, a carriage return without a line feed, and C2
    // 9B, the UTF-8 form of the control character U+009B. The message must show each as a
    // printable \x escape, the last one as \x9B.
    server_->Handle("/hostile-reason", test_support::Answer()
                                           .Bytes("HTTP/1.1 404 Not\x1b]0;pwned\x07 Fo\x08und\x1b[2J\r"
                                                  "gone\xc2\x9b\r\nContent-Length: 0\r\n\r\n")
                                           .Close());
    // One header line of 10 << 20 = 10485760 bytes; the rest of the answer is well formed, so only
    // the size of the head can make the fetch fail.
    server_->Handle("/huge-head", test_support::Answer()
                                      .Bytes("HTTP/1.1 200 OK\r\nX-Huge: " + std::string(10 << 20, 'h') +
                                             "\r\nContent-Length: 5\r\n\r\nhello")
                                      .Close());
    tls_ = new UntrustedTlsServer;
  }
  static void TearDownTestSuite() {
    delete tls_;
    delete server_;
  }

  // The refused marker becomes a port that was free a moment ago, so nothing should be listening
  // there. The "://" test must come before the fallback, which treats the path as one on the test
  // server.
  std::string UrlOf(const std::string& path) {
    if (path == "{refused}") return "http://127.0.0.1:" + std::to_string(FreeLoopbackPort()) + "/x";
    if (path == "{untrusted}") return "https://127.0.0.1:" + std::to_string(tls_->Port()) + "/";
    if (path.find("://") != std::string::npos) return path;
    return server_->Url(path);
  }

  static test_support::HttpTestServer* server_;
  static UntrustedTlsServer* tls_;
};

test_support::HttpTestServer* HostMessageTest::server_ = nullptr;
UntrustedTlsServer* HostMessageTest::tls_ = nullptr;

TEST_P(HostMessageTest, SaysWhyInOneLineOfWords) {
  const MessageCase& c = GetParam();
  if (std::string(c.path) == "{untrusted}" && tls_->Port() == 0)
    GTEST_SKIP() << "openssl s_server did not start";
  std::string out = c.output_unwritable ? dir_.File("missing-directory/out.bin") : dir_.File("out.bin");
  RunResult result = Run({"get", UrlOf(c.path), "-o", out});
  EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
  // With a start position of 0, rfind can match only at index 0, making this a test of the prefix.
  EXPECT_EQ(result.err.rfind("inetsrc: ", 0), 0u) << result.err;
  // The first newline must be the last character. On empty output both sides wrap to npos and
  // compare equal, so it is the prefix check above that rejects silence.
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
  EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("0x"), std::string::npos) << "a bare code: " << result.err;
  // Nothing a terminal would act on, whatever the server sent.
  for (size_t i = 0; i + 1 < result.err.size(); ++i) {
    auto byte = static_cast<unsigned char>(result.err[i]);
    // C2 followed by 80 to 9F encodes the controls U+0080 to U+009F: 9B & E0 is 80 and matches,
    // while A0 & E0 is A0 and does not. The loop stops before the last byte, which keeps i + 1 in
    // range and exempts the closing newline.
    EXPECT_FALSE(byte < 0x20 || byte == 0x7F || (byte == 0xC2 && (result.err[i + 1] & 0xE0) == 0x80))
        << "a control character at " << i << ": " << result.err;
  }
}

// Exit code 2 goes with a fetch that failed and 4 with an output that cannot be created. The
// .invalid domain is reserved and never resolves.
INSTANTIATE_TEST_SUITE_P(
    Failures, HostMessageTest,
    ::testing::Values(
        MessageCase{"NotFound", "/missing", "HTTP 404 Not Found", 2, false},
        MessageCase{"ServerError", "/error", "HTTP 500 Internal Server Error", 2, false},
        MessageCase{"Unauthorised", "/private", "HTTP 401", 2, false},
        MessageCase{"Refused", "{refused}", "connection refused", 2, false},
        MessageCase{"UnknownHost", "http://no-such-host.invalid/x", "host not found", 2, false},
        MessageCase{"UntrustedCertificate", "{untrusted}", "certificate not trusted", 2, false},
        MessageCase{"UnsupportedScheme", "ftp://127.0.0.1/x", "unsupported URL scheme", 2, false},
        MessageCase{"BrokenOff", "/drop", "broke off after 20000 of 100000 bytes: ", 2, false},
        MessageCase{"ResetMidBody", "/reset", "of 100000 bytes: connection reset", 2, false},
        MessageCase{"ReasonWithTerminalCommands", "/hostile-reason",
                    "HTTP 404 Not\\x1B]0;pwned\\x07 Fo\\x08und\\x1B[2J\\x0Dgone\\x9B", 2, false},
        MessageCase{"HeadLineOfTenMiB", "/huge-head", "the server's answer head is too large", 2, false},
        MessageCase{"UnwritableOutput", "/file", "cannot create ", 4, true}),
    [](const ::testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

// SSL_CERT_FILE names the trusted certificates, as for the system's other programs: with
// the server's own certificate in it, the same server is trusted.
TEST_F(InetsrcTest, SslCertFileIsTheTrustedStore) {
  UntrustedTlsServer tls;
  if (tls.Port() == 0) GTEST_SKIP() << "openssl s_server did not start";
  const std::string url = "https://127.0.0.1:" + std::to_string(tls.Port()) + "/";
  ChildProcess::Options options = OptionsFor("trusted");
  options.environment["SSL_CERT_FILE"] = tls.Certificate();
  ChildProcess child(INETSRC_PATH, {"get", url, "-o", dir_.File("page.html"), "--quiet"}, options);
  EXPECT_EQ(child.Wait(std::chrono::seconds(60)), 0) << ReadFile(options.stderr_path);
  // With -www the server answers with a status page that mentions s_server, so a match shows the
  // body arrived.
  EXPECT_NE(ReadFile(dir_.File("page.html")).find("s_server"), std::string::npos);
}

// The registry's failures, in words: the filter not registered, and a store that is
// not a registry at all.
TEST_F(InetsrcTest, RegistryFailuresAreSaidInWords) {
  struct Case {
    const char* name;
    const char* store_contents;  // written over the test's registry store, or null to unregister
    const char* says;
  };
  // Both cases share one store, so order matters: the first unregisters while the store is intact,
  // and the second then overwrites it.
  for (const Case& c : {Case{"unregistered", nullptr, "not registered: run inetsrc register"},
                        Case{"not a registry", "this is not a database", ""}}) {
    SCOPED_TRACE(c.name);
    if (c.store_contents == nullptr) {
      ASSERT_EQ(Run({"unregister", INETSOURCE_LIBRARY_PATH}).exit_code, 0);
    } else {
      // The text lands where an SQLite file keeps its 16-byte header string.
      WriteFile(registry_, std::string(c.store_contents) + std::string(8192, '\x7f'));
    }
    RunResult result = Run({"get", "http://127.0.0.1:1/x", "-o", dir_.File("never.out")});
    // A refused connection would exit with 2, as in the cases above, so 4 shows the run failed on
    // the registry instead.
    EXPECT_EQ(result.exit_code, 4) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("0x"), std::string::npos) << "a bare code: " << result.err;
    EXPECT_FALSE(FileExists(dir_.File("never.out")));
  }
}

}  // namespace
}  // namespace host_test
