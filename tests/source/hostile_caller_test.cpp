// The internet source filter against a careless or hostile caller: null pointers, URLs
// at and beyond the limits or with control characters, credentials of extreme lengths
// or with line breaks, and Load at the wrong time. Each gets a clear answer, no crash,
// and nothing it could not mean goes onto the wire.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/hostile_fixture.h"

namespace test_support {
namespace {

using CallerTest = HostileFixture;

// The call takes the filter and pin as arguments instead of capturing them, because the table is
// built when the tests are registered, before any fixture object exists.
struct NullCase {
  const char* name;
  std::function<HRESULT(IBaseFilter*, IPin*)> call;
  HRESULT answer;  // what the call answers: S_OK where a null is allowed
};

// The case's name, in test names and failure messages.
void PrintTo(const NullCase& c, std::ostream* os) { *os << c.name; }

// Returns a borrowed pointer: the reference that QueryInterface adds is given back before the
// return, so callers must not Release the result or use it after the fixture has let go of the
// filter. Releasing first lets a table entry make its call in one expression. It fits only
// interfaces the filter implements, since out is used without a look at the HRESULT.
template <class I>
I* As(IBaseFilter* filter, REFIID iid) {
  I* out = nullptr;
  filter->QueryInterface(iid, reinterpret_cast<void**>(&out));
  out->Release();  // the fixture keeps the filter alive
  return out;
}

// One row per call, filter calls first, then calls on the output pin. The answers are not uniform,
// so each is written out: optional outputs and a null clock give S_OK, the filter's own interfaces
// mostly use E_INVALIDARG, the base filter and pin calls use E_POINTER, and the two unimplemented
// calls give E_NOTIMPL without regard to the pointer. Each name becomes part of a test name, so it
// must be unique and made of letters, digits or underscores.
std::vector<NullCase> NullCases() {
  return {
      {"LoadNullUrl",
       [](IBaseFilter* f, IPin*) {
         return As<IFileSourceFilter>(f, IID_IFileSourceFilter)->Load(nullptr, nullptr);
       },
       S_OK},
      {"GetCurFileBothNull",
       [](IBaseFilter* f, IPin*) {
         // Both outputs are optional here and nothing has been loaded yet, so this is also the
         // answer for a filter without a URL.
         return As<IFileSourceFilter>(f, IID_IFileSourceFilter)->GetCurFile(nullptr, nullptr);
       },
       S_OK},
      {"QueryProgressBothNull",
       [](IBaseFilter* f, IPin*) {
         // Unlike GetCurFile, which accepts two nulls, this call must refuse them.
         return As<IAMOpenProgress>(f, IID_IAMOpenProgress)->QueryProgress(nullptr, nullptr);
       },
       E_INVALIDARG},
      {"GetTotalLengthNull",
       [](IBaseFilter* f, IPin*) {
         return As<IInternetSourceInfo>(f, IID_IInternetSourceInfo)->GetTotalLength(nullptr);
       },
       E_INVALIDARG},
      // No type yet: that is answered before the pointer is looked at.
      {"GetContentTypeNull",
       [](IBaseFilter* f, IPin*) {
         return As<IInternetSourceInfo>(f, IID_IInternetSourceInfo)->GetContentType(nullptr);
       },
       E_FAIL},
      {"GetHeaderLengthNull",
       [](IBaseFilter* f, IPin*) {
         return As<IInternetSourceInfo>(f, IID_IInternetSourceInfo)->GetHeaderLength(nullptr);
       },
       E_INVALIDARG},
      {"SetUserNameNull",
       [](IBaseFilter* f, IPin*) {
         return As<IInternetSourceInfo>(f, IID_IInternetSourceInfo)->SetUserName(nullptr);
       },
       E_INVALIDARG},
      {"SetPasswordNull",
       [](IBaseFilter* f, IPin*) {
         return As<IInternetSourceInfo>(f, IID_IInternetSourceInfo)->SetPassword(nullptr);
       },
       E_INVALIDARG},
      {"QueryInterfaceNull", [](IBaseFilter* f, IPin*) { return f->QueryInterface(IID_IUnknown, nullptr); },
       E_POINTER},
      {"EnumPinsNull", [](IBaseFilter* f, IPin*) { return f->EnumPins(nullptr); }, E_POINTER},
      {"FindPinNullOut", [](IBaseFilter* f, IPin*) { return f->FindPin(WSTR("1"), nullptr); }, E_POINTER},
      {"GetStateNull", [](IBaseFilter* f, IPin*) { return f->GetState(0, nullptr); }, E_POINTER},
      {"GetSyncSourceNull", [](IBaseFilter* f, IPin*) { return f->GetSyncSource(nullptr); }, E_POINTER},
      {"SetSyncSourceNull", [](IBaseFilter* f, IPin*) { return f->SetSyncSource(nullptr); }, S_OK},
      {"QueryFilterInfoNull", [](IBaseFilter* f, IPin*) { return f->QueryFilterInfo(nullptr); }, E_POINTER},
      {"GetClassIDNull", [](IBaseFilter* f, IPin*) { return f->GetClassID(nullptr); }, E_POINTER},
      {"QueryVendorInfoNull", [](IBaseFilter* f, IPin*) { return f->QueryVendorInfo(nullptr); }, E_NOTIMPL},
      {"PinConnectNullPeer", [](IBaseFilter*, IPin* p) { return p->Connect(nullptr, nullptr); }, E_POINTER},
      {"PinReceiveConnectionNull",
       [](IBaseFilter*, IPin* p) { return p->ReceiveConnection(nullptr, nullptr); }, E_POINTER},
      {"PinConnectedToNull", [](IBaseFilter*, IPin* p) { return p->ConnectedTo(nullptr); }, E_POINTER},
      {"PinConnectionMediaTypeNull", [](IBaseFilter*, IPin* p) { return p->ConnectionMediaType(nullptr); },
       E_POINTER},
      {"PinQueryPinInfoNull", [](IBaseFilter*, IPin* p) { return p->QueryPinInfo(nullptr); }, E_POINTER},
      {"PinQueryDirectionNull", [](IBaseFilter*, IPin* p) { return p->QueryDirection(nullptr); }, E_POINTER},
      {"PinQueryIdNull", [](IBaseFilter*, IPin* p) { return p->QueryId(nullptr); }, E_POINTER},
      {"PinQueryAcceptNull", [](IBaseFilter*, IPin* p) { return p->QueryAccept(nullptr); }, E_POINTER},
      {"PinEnumMediaTypesNull", [](IBaseFilter*, IPin* p) { return p->EnumMediaTypes(nullptr); }, E_POINTER},
      {"PinQueryInternalConnectionsNull",
       [](IBaseFilter*, IPin* p) { return p->QueryInternalConnections(nullptr, nullptr); }, E_NOTIMPL},
  };
}

// GoogleTest builds a fresh fixture for each row, so a call that changes the filter, such as
// SetSyncSource, cannot affect the next case.
class NullPointerTest : public CallerTest, public ::testing::WithParamInterface<NullCase> {};

TEST_P(NullPointerTest, IsAnsweredWithoutACrash) {
  const NullCase& c = GetParam();
  // A crash inside the call would end the whole test program, so reaching the next line is already
  // half of the check.
  HRESULT hr = c.call(filter_, output_);
  EXPECT_EQ(hr, c.answer) << std::hex << hr;
}

// Without the name function the cases would be numbered, and a failure would not tell which call
// it was.
INSTANTIATE_TEST_SUITE_P(Calls, NullPointerTest, ::testing::ValuesIn(NullCases()),
                         [](const ::testing::TestParamInfo<NullCase>& info) {
                           return std::string(info.param.name);
                         });

struct UrlCase {
  const char* name;
  std::string url;  // "{server}" replaced by the test server's base URL
  HRESULT load;     // what Load answers
};

// The case's name, in test names and failure messages.
void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.name; }

std::string Replace(std::string text, const std::string& base) {
  std::size_t at = text.find("{server}");
  if (at != std::string::npos) text.replace(at, 8, base);
  return text;
}

// The long paths sit on both sides of a limit. With its slash, 1022 letters make a path of 1023
// characters, which is accepted, while 1023 letters make 1024, which is refused with E_FAIL. From
// 2083 letters on, the URL as a whole is too long and the answer changes to E_INVALIDARG. In
// DeleteInPath the literal is split after \x7F because a hex escape takes in every hex digit that
// follows, so an adjoining b would become part of it.
std::vector<UrlCase> UrlCases() {
  return {
      {"Empty", "", E_FAIL},
      {"PathFillsItsBuffer", "{server}/" + std::string(1022, 'p'), S_OK},
      {"PathOneTooLongForItsBuffer", "{server}/" + std::string(1023, 'p'), E_FAIL},
      {"HostTooLongForItsBuffer", "http://" + std::string(1024, 'h') + "/", E_FAIL},
      {"HostLongerThanAnyName", "http://" + std::string(300, 'h') + "/", E_FAIL},
      {"OneOverTheLimit", "{server}/" + std::string(2083, 'p'), E_INVALIDARG},
      {"OneMiB", "{server}/" + std::string(1 << 20, 'p'), E_INVALIDARG},
      {"PortTooLarge", "http://127.0.0.1:65536/", E_FAIL},
      {"PortNotANumber", "http://127.0.0.1:http/", E_FAIL},
      {"UserInfoOnly", "http://user:pass@/", E_FAIL},
      {"LineBreakInHost", "http://127.0.0.1\r\nX-Evil: 1/", E_FAIL},
      {"TabInPath", "{server}/a\tb", E_FAIL},
      {"DeleteInPath",
       "{server}/a\x7F"
       "b",
       E_FAIL},
      {"EscapeInQuery", "{server}/a?\x1B[2J", E_FAIL},
      {"SpaceInPath", "{server}/a b", S_OK},
      {"LineBreakInQuery", "{server}/a?x=1\r\nX-Evil: 1", E_FAIL},
  };
}

class UrlTest : public CallerTest, public ::testing::WithParamInterface<UrlCase> {};

// Runs one URL through Load and then judges it by what the server recorded, not just by the
// HRESULT. A refused URL may leave no request at all, and the loop over the requests then passes
// without checking anything.
TEST_P(UrlTest, IsRefusedOrRequestedAsAPrintableTarget) {
  const UrlCase& c = GetParam();
  // Both routes are set for every case, though only the accepted URLs need them. The second is
  // registered in its encoded form, since "/a b" must arrive as "/a%20b".
  server_.Handle("/" + std::string(1022, 'p'), Answer::File("body"));
  server_.Handle("/a%20b", Answer::File("body"));
  double load_ms = 0;
  EXPECT_EQ(TimedLoad(Replace(c.url, server_.Url("")), &load_ms), c.load);
  // Even a refusal has to come quickly: a 1 MiB URL or an impossible host must not leave the
  // caller waiting.
  EXPECT_LT(load_ms, kHangMs);
  // Whatever reached the server is one printable request target: never a cut path,
  // never a line of its own.
  for (const RecordedRequest& request : server_.Requests()) {
    // The unsigned type matters: as a signed char, a byte such as 0xC3 would be negative and the
    // comparison would depend on the platform. The allowed range is 0x21 to 0x7E, so a raw space
    // fails too.
    for (unsigned char ch : request.target) EXPECT_TRUE(ch > 0x20 && ch < 0x7F) << request.target;
    // The line break cases carry "X-Evil: 1" after a CR LF. Had the break been sent as it is, the
    // server would have parsed the rest as a header field of that name.
    EXPECT_FALSE(request.HasHeader("X-Evil"));
  }
  // Only accepted URLs that point at the test server have a known target to compare.
  if (c.load == S_OK && c.url.find("{server}/") == 0) {
    // An ASSERT, because the element at index 0 is read below. One request also shows that the URL
    // was not tried again in another form.
    ASSERT_EQ(server_.Requests().size(), 1u);
    // Cutting the 8 characters of "{server}" leaves the path with its slash: "{server}/a b" gives
    // "/a b", and the replacement below turns that into "/a%20b". Only the first space is encoded,
    // which is enough for this table.
    std::string expected = c.url.substr(8);
    std::size_t space = expected.find(' ');
    if (space != std::string::npos) expected.replace(space, 1, "%20");
    EXPECT_EQ(server_.Requests()[0].target, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Urls, UrlTest, ::testing::ValuesIn(UrlCases()),
                         [](const ::testing::TestParamInfo<UrlCase>& info) {
                           return std::string(info.param.name);
                         });

// Here the answer of Load is left open between S_OK and E_FAIL, but the wire is not: whatever is
// sent must be printable ASCII.
TEST_F(CallerTest, UrlsOutsideAsciiAreSentPercentEncoded) {
  server_.Handle("/caf\xC3\xA9", Answer::File("body"));
  // Each row ends at its 0, so the unused part of the 40 characters is never read. 0xE9 takes two
  // bytes in UTF-8, C3 A9, while a lone surrogate has no valid UTF-8 form and must be refused or
  // replaced.
  const WCHAR kUrls[][40] = {
      {'/', 'c', 'a', 'f', 0xE9, 0},
      {'/', 0xD800, 'x', 0},  // a lone surrogate
      {'/', 0xFFFF, 0},
  };
  for (const auto& path : kUrls) {
    std::u16string url = Wide(server_.Url("")) + path;
    HRESULT hr = file_source_->Load(url.c_str(), nullptr);
    EXPECT_TRUE(hr == S_OK || hr == E_FAIL) << std::hex << hr;
  }
  for (const RecordedRequest& request : server_.Requests()) {
    for (unsigned char ch : request.target) EXPECT_TRUE(ch > 0x20 && ch < 0x7F) << request.target;
  }
  ASSERT_FALSE(server_.Requests().empty());
  // The loads run one after another, so the first recorded request belongs to the first URL, and
  // its one accented letter must appear as two escapes.
  EXPECT_EQ(server_.Requests()[0].target, "/caf%C3%A9");
}

// The user and password are both given to the filter and demanded by the server, so S_OK means
// that they arrived unchanged.
struct CredentialCase {
  const char* name;
  std::u16string user;
  std::u16string password;
  Route::Auth auth;  // the server's challenge
  HRESULT load;      // what Load answers
};

// The case's name, in test names and failure messages.
void PrintTo(const CredentialCase& c, std::ostream* os) { *os << c.name; }

// Basic joins user and password with a colon and the receiver splits at the first one, so
// "user:a:b:c" still yields the password "a:b:c". Digest puts the user name in a quoted string, so
// the quote in us"er has to be escaped to get through. The strings of 1 << 20 characters, 1048576,
// must make Load fail instead of being cut to fit.
std::vector<CredentialCase> CredentialCases() {
  std::u16string mib(1 << 20, u'u');
  return {
      {"BasicOneMiBUser", mib, u"pw", Route::Auth::kBasic, E_FAIL},
      {"BasicOneMiBPassword", u"user", mib, Route::Auth::kBasic, E_FAIL},
      {"DigestOneMiBUser", mib, u"pw", Route::Auth::kDigest, E_FAIL},
      {"BasicEmpty", u"", u"", Route::Auth::kBasic, E_FAIL},
      {"BasicColonInPassword", u"user", u"a:b:c", Route::Auth::kBasic, S_OK},
      {"BasicLineBreakInUser", u"user\r\nX-Evil: 1", u"pw", Route::Auth::kBasic, E_FAIL},
      {"DigestLineBreakInUser", u"user\r\nX-Evil: 1", u"pw", Route::Auth::kDigest, E_FAIL},
      {"DigestQuoteInUser", u"us\"er", u"pw", Route::Auth::kDigest, S_OK},
  };
}

class CredentialTest : public CallerTest, public ::testing::WithParamInterface<CredentialCase> {};

// The setters take any string, even one with a line break or 1 MiB long, and must answer S_OK. A
// refusal shows only at Load, when the server's challenge calls for the credentials.
TEST_P(CredentialTest, AreSentOnlyAsCredentials) {
  const CredentialCase& c = GetParam();
  server_.Handle(
      "/auth",
      Route(Answer::File("secret body")).Require(c.auth, Narrow(c.user.c_str()), Narrow(c.password.c_str())));
  ASSERT_EQ(info_->SetUserName(c.user.c_str()), S_OK);
  ASSERT_EQ(info_->SetPassword(c.password.c_str()), S_OK);
  double load_ms = 0;
  EXPECT_EQ(TimedLoad(server_.Url("/auth"), &load_ms), c.load);
  EXPECT_LT(load_ms, kHangMs);
  // A user name with a raw line break would end the credentials field early and make its "X-Evil:
  // 1" a field of its own.
  for (const RecordedRequest& request : server_.Requests()) EXPECT_FALSE(request.HasHeader("X-Evil"));
}

INSTANTIATE_TEST_SUITE_P(Credentials, CredentialTest, ::testing::ValuesIn(CredentialCases()),
                         [](const ::testing::TestParamInfo<CredentialCase>& info) {
                           return std::string(info.param.name);
                         });

// The route has no Require, so no challenge comes and the oversized strings must not matter, in
// contrast to the 1 MiB cases above, where the challenge makes Load fail.
TEST_F(CallerTest, OneMiBProxyCredentialsOnTheSessionDoNotStopADirectRequest) {
  std::u16string mib(1 << 20, u'p');
  server_.Handle("/a", Answer::File("body"));
  ASSERT_EQ(info_->SetUserName(mib.c_str()), S_OK);
  ASSERT_EQ(info_->SetPassword(mib.c_str()), S_OK);
  // The same strings become the server credentials: the server asks for none.
  EXPECT_EQ(Load(server_.Url("/a")), S_OK);
}

// The two refused loads of /b must leave /a untouched in three ways: GetCurFile still names it,
// its 200 bytes arrive complete, and the server never hears of /b until the filter has stopped.
TEST_F(CallerTest, LoadIsRefusedWhilePausedOrRunningAndKeepsTheStream) {
  std::string body = PatternBytes(300000, 4);
  server_.Handle("/a", Answer::LengthHead(200).Drip(body.substr(0, 200), 5));
  server_.Handle("/b", Answer::File("other"));
  ASSERT_EQ(Load(server_.Url("/a")), S_OK);
  ASSERT_EQ(Connect(), S_OK);
  ASSERT_EQ(filter_->Pause(), S_OK);
  // Paused already counts as not stopped, so this is checked before Run as well as after it.
  EXPECT_EQ(Load(server_.Url("/b")), VFW_E_NOT_STOPPED);
  ASSERT_EQ(Run(), S_OK);
  EXPECT_EQ(Load(server_.Url("/b")), VFW_E_NOT_STOPPED);
  EXPECT_EQ(file_source_->Load(nullptr, nullptr), S_OK);  // a null URL changes nothing, in any state
  LPOLESTR url = nullptr;
  ASSERT_EQ(file_source_->GetCurFile(&url, nullptr), S_OK);
  EXPECT_EQ(Narrow(url), server_.Url("/a"));
  // The string was allocated for the caller, who frees it with CoTaskMemFree as COM requires.
  CoTaskMemFree(url);
  EXPECT_TRUE(capture_->WaitForEndOfStream(5000));
  TimedStop();
  EXPECT_EQ(capture_->Bytes(), body.substr(0, 200));
  // This has to come before the last Load, which does request /b.
  EXPECT_TRUE(server_.RequestsFor("/b").empty());
  EXPECT_EQ(Load(server_.Url("/b")), S_OK);  // stopped again: allowed
}

}  // namespace
}  // namespace test_support
