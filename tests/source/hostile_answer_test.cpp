// The internet source filter against answers that are odd but sound, and URLs that are
// not what they seem: a plain HTTP/1.0 head with no field, interim answers before the
// final one, a body longer than its Content-Length, dot segments, control bytes in a
// Location, a port past 65535, percent-encoded credentials. Each case says what Load
// answers, what reaches the downstream pin and what the server received.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/transfer_fixture.h"

namespace test_support {
namespace {

std::string Body(std::size_t size) { return PatternBytes(size, 17); }

std::string HeadAndBody(const std::string& head, const std::string& body) { return head + "\r\n" + body; }

std::string Hex(std::size_t number) {
  char text[20];
  std::snprintf(text, sizeof(text), "%zx", number);
  return text;
}

struct AnswerCase {
  const char* name;
  std::vector<std::pair<std::string, Route>> routes;  // the server's paths
  std::string url;                                    // after "http://[userinfo@]127.0.0.1:<port>"
  std::string userinfo;                               // "user:password" in the URL, or ""
  HRESULT load;                                       // what Load answers
  std::string body;                                   // what reaches the pin, exactly (when S_OK)
  std::string description;                            // the error object's text when Load fails
  std::string target;         // the request target of the last request the server received
  std::string authorization;  // the Authorization field it carried, or "" for none
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

// The bytes as they are, then a close.
Answer Raw(const std::string& bytes) { return Answer().Bytes(bytes).Close(); }

std::vector<AnswerCase> Cases() {
  const std::string body = Body(30000);
  const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
  std::string chunked;
  for (std::size_t at = 0; at < body.size(); at += 7000) {
    std::string piece = body.substr(at, 7000);
    chunked += Hex(piece.size()) + "\r\n" + piece + "\r\n";
  }
  chunked += "0\r\n\r\n";
  const std::string fields_first = "Name: value\r\n\r\nthe rest";
  Route basic = Route(Answer::File(body)).Require(Route::Auth::kBasic, "alice", "p@ss");
  return {
      // Small embedded and old stream servers answer so; the body is delivered whole.
      {"BareHttp10Head",
       {{"/h", Raw(HeadAndBody("HTTP/1.0 200 OK\r\n", body))}},
       "/h",
       "",
       S_OK,
       body,
       "",
       "/h",
       ""},
      {"BareHttp10HeadOtherReason",
       {{"/h", Raw(HeadAndBody("HTTP/1.0 200 Fine\r\n", body))}},
       "/h",
       "",
       S_OK,
       body,
       "",
       "/h",
       ""},
      {"BareHttp10HeadBodyLikeFields",
       {{"/h", Raw(HeadAndBody("HTTP/1.0 200 OK\r\n", fields_first))}},
       "/h",
       "",
       S_OK,
       fields_first,
       "",
       "/h",
       ""},
      {"BareHttp10HeadBodyFromAnEmptyLine",
       {{"/h", Raw(HeadAndBody("HTTP/1.0 200 OK\r\n", "\r\n" + body))}},
       "/h",
       "",
       S_OK,
       "\r\n" + body,
       "",
       "/h",
       ""},
      {"BareHttp11Head",
       {{"/h", Raw(HeadAndBody("HTTP/1.1 200 OK\r\n", body))}},
       "/h",
       "",
       S_OK,
       body,
       "",
       "/h",
       ""},
      {"NoStatusLine",
       {{"/h", Raw("this is not a status line\r\n\r\n" + body)}},
       "/h",
       "",
       E_FAIL,
       "",
       "invalid answer from the server",
       "/h",
       ""},
      // Interim answers come before the final one, which is used.
      {"EarlyHints",
       {{"/h", Raw("HTTP/1.1 103 Early Hints\r\nLink: </s.css>; rel=preload\r\n\r\n" +
                   HeadAndBody("HTTP/1.1 200 OK\r\n" + length, body))}},
       "/h",
       "",
       S_OK,
       body,
       "",
       "/h",
       ""},
      {"TwoInterimAnswersThenChunks",
       {{"/h", Raw("HTTP/1.1 102 Processing\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n" +
                   HeadAndBody("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n", chunked))}},
       "/h",
       "",
       S_OK,
       body,
       "",
       "/h",
       ""},
      {"Continue",
       {{"/h", Raw("HTTP/1.1 100 Continue\r\n\r\n" + HeadAndBody("HTTP/1.1 200 OK\r\n" + length, body))}},
       "/h",
       "",
       S_OK,
       body,
       "",
       "/h",
       ""},
      {"EarlyHintsThenNotFound",
       {{"/h",
         Raw("HTTP/1.1 103 Early Hints\r\n\r\nHTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno\n")}},
       "/h",
       "",
       E_FAIL,
       "",
       "HTTP 404 Not Found",
       "/h",
       ""},
      // Exactly the Content-Length's bytes, whatever follows them.
      {"BodyPastItsLength",
       {{"/h", Answer()
                   .Bytes(HeadAndBody("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n", body.substr(0, 200)))
                   .Stall()}},
       "/h",
       "",
       S_OK,
       body.substr(0, 100),
       "",
       "/h",
       ""},
      // Dot segments go before the request does; ".." stops at the root.
      {"DotsInTheUrl", {{"/ok", Answer::File(body)}}, "/x/../ok", "", S_OK, body, "", "/ok", ""},
      {"DotsAboveTheRootInALocation",
       {{"/a/b/r-rel", Answer::Redirect(302, "../../../../ok/100/9")}, {"/ok/100/9", Answer::File(body)}},
       "/a/b/r-rel",
       "",
       S_OK,
       body,
       "",
       "/ok/100/9",
       ""},
      // A control byte never reaches a request line.
      {"LocationWithABareCr",
       {{"/r", Raw("HTTP/1.1 302 Found\r\nLocation: /ok\rX\r\nContent-Length: 0\r\n\r\n")},
        {"/ok", Answer::File(body)}},
       "/r",
       "",
       E_FAIL,
       "",
       "",
       "/r",
       ""},
      // Credentials are used decoded.
      {"PercentEncodedCredentials",
       {{"/s", basic}},
       "/s",
       "alice:p%40ss",
       S_OK,
       body,
       "",
       "/s",
       "Basic " + Base64("alice:p@ss")},
      {"PercentEncodedUtf8Credentials",
       {{"/s", Route(Answer::File(body))
                   .Require(Route::Auth::kBasic,
                            "al\xC3\xAF"
                            "ce",
                            "\xE2\x82\xAC")}},
       "/s",
       "al%C3%AFce:%E2%82%AC",
       S_OK,
       body,
       "",
       "/s",
       "Basic " + Base64("al\xC3\xAF"
                         "ce:\xE2\x82\xAC")},
  };
}

class HostileAnswerTest : public TransferFixture, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(HostileAnswerTest, LoadTheStreamAndTheRequestAreSound) {
  const AnswerCase& c = GetParam();
  for (const auto& [path, route] : c.routes) server_.Handle(path, route);
  std::string url = "http://" + (c.userinfo.empty() ? "" : c.userinfo + "@") +
                    "127.0.0.1:" + std::to_string(server_.Port()) + c.url;
  HRESULT hr = Load(url);
  EXPECT_EQ(hr, c.load);
  if (hr == S_OK) {
    ASSERT_EQ(Connect(), S_OK);
    ASSERT_EQ(Run(), S_OK);
    EXPECT_TRUE(capture_->WaitForEndOfStream(10000)) << "the stream did not end";
    EXPECT_EQ(Stop(), S_OK);
    EXPECT_TRUE(capture_->Bytes() == c.body) << capture_->Bytes().size() << " bytes, not " << c.body.size();
    EXPECT_EQ(Aborts(), std::vector<HRESULT>{});
  } else if (!c.description.empty()) {
    EXPECT_EQ(ErrorDescription(), c.description);
  }
  std::vector<RecordedRequest> requests = server_.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().target, c.target);
  EXPECT_EQ(requests.back().Header("Authorization"), c.authorization);
  for (const RecordedRequest& request : requests) {
    EXPECT_EQ(request.target.find_first_of("\r\n"), std::string::npos) << "a control byte was sent";
  }
}

// An answer whose head names no length, type or coding and that brings no byte is taken
// as broken off: a client that ends a reset inside the head as such a head and an empty
// body cannot be told from it otherwise, and a failure must not pass for an empty file.
struct NothingCase {
  const char* name;
  Route route;
};

void PrintTo(const NothingCase& c, std::ostream* os) { *os << c.name; }

class HeadAloneTest : public TransferFixture, public ::testing::WithParamInterface<NothingCase> {};

TEST_P(HeadAloneTest, ThatBringsNothingBreaksTheStreamOff) {
  server_.Handle("/h", GetParam().route);
  if (Load(server_.Url("/h")) != S_OK) return;  // refused at once: sound too
  ASSERT_EQ(Connect(), S_OK);
  ASSERT_EQ(Run(), S_OK);
  EXPECT_TRUE(capture_->WaitForEndOfStream(10000)) << "the stream did not end";
  EXPECT_EQ(Stop(), S_OK);
  EXPECT_EQ(capture_->ByteCount(), 0u);
  EXPECT_EQ(Aborts(), std::vector<HRESULT>{HRESULT_FROM_WIN32(ERROR_INTERNET_CONNECTION_ABORTED)});
}

INSTANTIATE_TEST_SUITE_P(
    Answers, HeadAloneTest,
    ::testing::Values(NothingCase{"StatusLineAloneThenAClose", Raw("HTTP/1.1 200 OK\r\n\r\n")},
                      NothingCase{"BareHttp10HeadThenAClose", Raw("HTTP/1.0 200 OK\r\n\r\n")}),
    [](const ::testing::TestParamInfo<NothingCase>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Answers, HostileAnswerTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<AnswerCase>& info) {
                           return std::string(info.param.name);
                         });

struct RefusedUrlCase {
  const char* name;
  std::string authority;  // "{port}" is the server's port, "{wrapped}" that plus 65536
};

void PrintTo(const RefusedUrlCase& c, std::ostream* os) { *os << c.name; }

class RefusedUrlTest : public TransferFixture, public ::testing::WithParamInterface<RefusedUrlCase> {};

TEST_P(RefusedUrlTest, IsNotAValidUrlAndNothingIsSent) {
  server_.Handle("/f", Answer::File("must not be fetched"));
  std::string authority = GetParam().authority;
  for (auto [key, value] : {std::pair<std::string, int>{"{port}", server_.Port()},
                            std::pair<std::string, int>{"{wrapped}", server_.Port() + 65536}}) {
    std::size_t at = authority.find(key);
    if (at != std::string::npos) authority.replace(at, key.size(), std::to_string(value));
  }
  EXPECT_EQ(Load("http://" + authority + "/f"), E_FAIL);
  EXPECT_EQ(ErrorDescription(), "not a valid URL");
  EXPECT_EQ(server_.ConnectionCount(), 0);
}

// A port past 65535 must not wrap to the one it names modulo 65536: the server's, here.
INSTANTIATE_TEST_SUITE_P(
    Urls, RefusedUrlTest,
    ::testing::Values(RefusedUrlCase{"PortPast65535", "127.0.0.1:{wrapped}"},
                      RefusedUrlCase{"CredentialsThatDoNotDecode", "u:%FF@127.0.0.1:{port}"}),
    [](const ::testing::TestParamInfo<RefusedUrlCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace test_support
