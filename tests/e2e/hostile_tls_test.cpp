// https URLs whose server shows a certificate that must not be trusted: expired, self-
// signed, or made out for another host. Load fails, no byte reaches the pin, and Stop
// and the release return at once. A server with a good certificate is the control. A
// failed Load says in words that the certificate is not trusted.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/hostile_fixture.h"
#include "support/server_process.h"
#include "support/transfer_fixture.h"

namespace test_support {
namespace {

struct TlsCase {
  const char* name;
  const char* certificate;  // file stem of the server's certificate and key
  HRESULT load;             // what Load answers
};

const TlsCase kTlsCases[] = {
    {"Trusted", "good", S_OK},
    {"Expired", "expired", E_FAIL},
    {"SelfSigned", "self", E_FAIL},
    {"ForAnotherHost", "other", E_FAIL},
};

// Test-only keys, made for the run: a CA (trusted through the platform's extra CA file)
// signing certificates for 127.0.0.1 (good, and one that expired) and for another name,
// and a self-signed certificate for 127.0.0.1.
const char kMakeCertificates[] =
    "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj '/CN=Test CA' && "
    "for recipe in good:IP:127.0.0.1:2 expired:IP:127.0.0.1:-1 other:DNS:other.example:2; do "
    "  file=${recipe%%:*}; rest=${recipe#*:}; days=${rest##*:}; san=${rest%:*}; "
    "  openssl req -newkey rsa:2048 -nodes -keyout $file.key -out $file.csr -subj /CN=test && "
    "  printf 'subjectAltName=%s\\n' $san > $file.ext && "
    "  openssl x509 -req -in $file.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out $file.pem "
    "    -days $days -extfile $file.ext || exit 1; "
    "done && "
    "openssl req -x509 -newkey rsa:2048 -nodes -keyout self.key -out self.pem -days 2 -subj /CN=127.0.0.1 "
    "  -addext subjectAltName=IP:127.0.0.1";

class HostileTlsTest : public HostileFixture, public ::testing::WithParamInterface<TlsCase> {
 protected:
  static void SetUpTestSuite() {
    if (!HaveProgram("openssl")) return;
    directory_ = new TempDirectory;
    std::string script = "cd '" + directory_->path() + "' && (" + kMakeCertificates + ") >/dev/null 2>&1";
    if (std::system(script.c_str()) != 0) return;
    body_ = new std::string(PatternBytes(50000, 21));
    std::ofstream(directory_->File("media.bin"), std::ios::binary) << *body_;
    made_ = true;
  }

  static void TearDownTestSuite() {
    delete directory_;
    delete body_;
    directory_ = nullptr;
    body_ = nullptr;
  }

  void SetUp() override {
    if (!HaveProgram("openssl")) GTEST_SKIP() << "openssl command line tool not installed";
    ASSERT_TRUE(made_) << "test certificates could not be made";
    HostileFixture::SetUp();
    setenv(PLATFORM_CA_FILE_ENV, directory_->File("ca.pem").c_str(), 1);
    const std::string stem = directory_->File(GetParam().certificate);
    ASSERT_TRUE(tls_server_.Start({"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", stem + ".pem",
                                   "-key", stem + ".key", "-WWW"},
                                  directory_->path()));
    std::string line;
    ASSERT_TRUE(tls_server_.ReadLineContaining("ACCEPT", &line)) << "openssl s_server did not start";
    url_ = "https://127.0.0.1:" + line.substr(line.rfind(':') + 1) + "/media.bin";
  }

  void TearDown() override {
    if (IsSkipped()) return;
    HostileFixture::TearDown();
    tls_server_.Stop();
    unsetenv(PLATFORM_CA_FILE_ENV);
  }

  static TempDirectory* directory_;
  static std::string* body_;
  static bool made_;
  ChildProcess tls_server_;  // openssl s_server with the case's certificate
  std::string url_;          // the file it serves
};

TempDirectory* HostileTlsTest::directory_ = nullptr;
std::string* HostileTlsTest::body_ = nullptr;
bool HostileTlsTest::made_ = false;

TEST_P(HostileTlsTest, OnlyATrustedCertificateForTheHostOpensTheStream) {
  double load_ms = 0;
  EXPECT_EQ(TimedLoad(url_, &load_ms), GetParam().load);
  ASSERT_EQ(Connect(), S_OK);
  ASSERT_EQ(Run(), S_OK);
  EXPECT_TRUE(capture_->WaitForEndOfStream(10000));
  double stop_ms = TimedStop();
  EXPECT_TRUE(capture_->Bytes() == (GetParam().load == S_OK ? *body_ : std::string()))
      << capture_->Bytes().size() << " bytes";
  EXPECT_EQ(capture_->EndOfStreamCount(), 1);
  Record(std::string("Tls") + GetParam().name, load_ms, stop_ms, TimedRelease());
}

INSTANTIATE_TEST_SUITE_P(Certificates, HostileTlsTest, ::testing::ValuesIn(kTlsCases),
                         [](const ::testing::TestParamInfo<TlsCase>& info) {
                           return std::string(info.param.name);
                         });

// The words a failed Load leaves on the thread for a certificate that is not trusted.
TEST_F(TransferFixture, AnUntrustedCertificateIsSaidSo) {
  if (!HaveProgram("openssl")) GTEST_SKIP() << "openssl command line tool not installed";
  TempDirectory directory;
  std::string make = "cd '" + directory.path() +
                     "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout self.key -out self.pem -days 2 "
                     "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);
  ChildProcess tls_server;
  ASSERT_TRUE(tls_server.Start({"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert",
                                directory.File("self.pem"), "-key", directory.File("self.key"), "-WWW"},
                               directory.path()));
  std::string line;
  ASSERT_TRUE(tls_server.ReadLineContaining("ACCEPT", &line)) << "openssl s_server did not start";
  EXPECT_EQ(Load("https://127.0.0.1:" + line.substr(line.rfind(':') + 1) + "/self.pem"), E_FAIL);
  EXPECT_EQ(ErrorDescription(), "certificate not trusted");
  tls_server.Stop();
}

}  // namespace
}  // namespace test_support
