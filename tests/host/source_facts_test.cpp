// What the host shows of what the source reports: a content type holding control
// characters (one a server may have named) reaches the progress line and the summary
// printable, and non-ASCII text as it is.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "graph_run.h"
#include "progress.h"
#include "sample_writer.h"
#include "support/counted_double.h"

namespace {

// A source's IInternetSourceInfo that reports one content type.
class ReportingSource : public IInternetSourceInfo, public test_support::CountedDouble {
 public:
  explicit ReportingSource(const WCHAR* content_type)
      : CountedDouble(test_support::Lifetime::kTestOwned), content_type_(content_type) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    return test_support::AnswerQuery(static_cast<IInternetSourceInfo*>(this), riid, ppv,
                                     {IID_IInternetSourceInfo});
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return AddRefDouble(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseDouble(); }

  HRESULT STDMETHODCALLTYPE GetTotalLength(ULONG* length) override {
    *length = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetContentType(LPWSTR* content_type) override {
    int chars = lstrlenW(content_type_) + 1;
    *content_type = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof(WCHAR) * chars));
    lstrcpynW(*content_type, content_type_, chars);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetHeaderLength(LONG* length) override {
    *length = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetUserName(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetPassword(LPCWSTR) override { return E_NOTIMPL; }

 private:
  const WCHAR* content_type_;  // what GetContentType reports
};

struct TypeCase {
  const char* name;
  const WCHAR* reported;  // by the source
  std::string shown;      // in the facts, the progress line and the summary
};

void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }

class SourceFactsTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(SourceFactsTest, TheContentTypeIsShownPrintable) {
  ReportingSource source(GetParam().reported);
  TransferFacts facts;
  {
    FetchGraph g;
    IInternetSourceInfo* info = &source;
    ASSERT_EQ(g.info.QueryFrom(info, IID_IInternetSourceInfo), S_OK);
    SampleWriter writer;
    ReadSourceFacts(&g, &writer, &facts);
  }
  EXPECT_EQ(facts.content_type, GetParam().shown);
  EXPECT_NE(ProgressText(facts).find("  " + GetParam().shown), std::string::npos) << ProgressText(facts);
  EXPECT_NE(SummaryText(facts).find("content type " + GetParam().shown + ","), std::string::npos)
      << SummaryText(facts);
  EXPECT_EQ(source.References(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Types, SourceFactsTest,
    ::testing::Values(TypeCase{"Sniffed", WSTR("audio/ogg"), "audio/ogg"},
                      TypeCase{"ClearScreen", WSTR("audio/x\x1b[2J"), "audio/x\\x1B[2J"},
                      TypeCase{"LineEndsAndBackspace", WSTR("text/plain\r\n\x08X"),
                               "text/plain\\x0D\\x0A\\x08X"},
                      TypeCase{"C1Control",
                               WSTR("audio/\x9b"
                                    "2J"),
                               "audio/\\x9B2J"},
                      TypeCase{"NonAscii", WSTR("audio/\u00e9t\u00e9"), "audio/\xC3\xA9t\xC3\xA9"}),
    [](const ::testing::TestParamInfo<TypeCase>& info) { return std::string(info.param.name); });

}  // namespace
