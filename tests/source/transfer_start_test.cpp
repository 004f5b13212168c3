// Starting a Load at a byte position of a version a host kept (SetStartPosition): a part
// from there of that version is taken, with samples from there and the resource's length;
// a whole body (the version changed, or the server ignores ranges) starts at 0; any other
// part, and a 416, fail the Load so that the same filter may load from the start. A break
// inside the part is resumed as any other. The validator a host keeps comes from
// GetValidator.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "inetsource/inetsource.h"
#include "support/transfer_fixture.h"

namespace test_support {
namespace {

constexpr std::size_t kFileSize = 100000;
constexpr ULONGLONG kKept = 30000;  // bytes the host kept: where it asks to start
const char kDate[] = "Tue, 20 Oct 2026 10:00:00 GMT";

const std::string& File() {
  static const std::string file = PatternBytes(kFileSize, 43);
  return file;
}

class StartFixture : public TransferFixture {
 protected:
  void SetUp() override {
    TransferFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(filter_->QueryInterface(IID_IInternetSourceInfo2, reinterpret_cast<void**>(&info2_)), S_OK);
  }
  void TearDown() override {
    if (info2_ != nullptr) info2_->Release();
    TransferFixture::TearDown();
  }

  HRESULT SetStart(ULONGLONG start, const std::string& validator) {
    const WideString wide = Wide(validator);
    return info2_->SetStartPosition(start, wide.c_str());
  }
  ULONGLONG StartPosition() {
    ULONGLONG start = 1;
    EXPECT_EQ(info2_->GetStartPosition(&start), S_OK);
    return start;
  }
  ULONGLONG Length() {
    ULONGLONG length = 0;
    BOOL known = FALSE;
    EXPECT_EQ(info2_->GetLength(&length, &known), S_OK);
    EXPECT_TRUE(known);
    return length;
  }
  // The samples' bytes from `first` on are the file's, and their positions tile the rest.
  void ExpectTheFileFrom(ULONGLONG first) {
    EXPECT_TRUE(capture_->PositionsTile(static_cast<REFERENCE_TIME>(first)));
    const std::string got = capture_->Bytes();
    ASSERT_EQ(got.size(), kFileSize);
    EXPECT_TRUE(got.substr(first) == File().substr(first)) << "not the file's bytes from " << first;
    EXPECT_EQ(Aborts(), std::vector<HRESULT>{});
  }

  IInternetSourceInfo2* info2_ = nullptr;  // same object, one more reference
};

struct StartCase {
  const char* name;
  RangedFile::Reply reply;  // how the server answers a range it takes
  bool with_etag;           // false: Last-Modified is the only validator
  const char* validator;    // the host's
  ULONGLONG start;          // where it asks to start
  HRESULT load;             // Load's answer
  ULONGLONG first;          // where the samples start, for a Load that succeeds
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartAnswerTest : public StartFixture, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartAnswerTest, APartOfTheVersionIsTakenAWholeBodyStartsAt0AnyOtherFails) {
  const StartCase& c = GetParam();
  RangedFile file{File()};
  file.last_modified = kDate;
  file.reply = c.reply;
  if (!c.with_etag) file.etag.clear();
  server_.Handle("/f", Answer::Part(file));
  ASSERT_EQ(SetStart(c.start, c.validator), S_OK);
  ASSERT_EQ(Load(server_.Url("/f")), c.load) << ErrorDescription();
  // One request, asking for the rest of the version kept.
  std::vector<RecordedRequest> requests = server_.RequestsFor("/f");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("Range"), "bytes=" + std::to_string(c.start) + "-");
  EXPECT_EQ(requests[0].Header("If-Range"), c.validator);
  if (c.load == S_OK) {
    EXPECT_EQ(StartPosition(), c.first);
    EXPECT_EQ(Length(), kFileSize);
    ASSERT_EQ(Connect(), S_OK);
    ASSERT_EQ(Run(), S_OK);
    EXPECT_TRUE(capture_->WaitForEndOfStream(20000)) << "no end of stream";
    EXPECT_EQ(Stop(), S_OK);
    ExpectTheFileFrom(c.first);
    return;
  }
  EXPECT_NE(ErrorDescription(), "");
  // The start was the refused Load's alone: the same filter loads from the start.
  server_.ClearRequests();
  RunToEnd(server_.Url("/f"));
  EXPECT_EQ(StartPosition(), 0u);
  ExpectTheFileFrom(0);
  requests = server_.RequestsFor("/f");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].HasHeader("Range"));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, StartAnswerTest,
    ::testing::Values(
        StartCase{"APartOfTheSameVersion", RangedFile::Reply::kPartial, true, "\"v1\"", kKept, S_OK, kKept},
        StartCase{"APartByItsDate", RangedFile::Reply::kPartial, false, kDate, kKept, S_OK, kKept},
        // The If-Range names a version the server no longer has: it sends the new one whole.
        StartCase{"AnotherVersionComesWhole", RangedFile::Reply::kPartial, true, "\"v0\"", kKept, S_OK, 0},
        StartCase{"AServerThatIgnoresRangesSendsItWhole", RangedFile::Reply::kWhole, true, "\"v1\"", kKept,
                  S_OK, 0},
        StartCase{"APartAtAnotherStart", RangedFile::Reply::kOtherStart, true, "\"v1\"", kKept,
                  INETSOURCE_E_START_REFUSED, 0},
        StartCase{"APartOfAnotherVersion", RangedFile::Reply::kOtherValidator, true, "\"v1\"", kKept,
                  INETSOURCE_E_START_REFUSED, 0},
        StartCase{"APartOfAnotherDate", RangedFile::Reply::kOtherValidator, false, kDate, kKept,
                  INETSOURCE_E_START_REFUSED, 0},
        // A 206 repeats the ETag a 200 would carry: without it the part may be of another version.
        StartCase{"APartWithoutTheETagAskedFor", RangedFile::Reply::kNoValidator, true, "\"v1\"", kKept,
                  INETSOURCE_E_START_REFUSED, 0},
        // 416: a kept part as long as the resource, or one of a longer version.
        StartCase{"AStartAtTheEnd", RangedFile::Reply::kPartial, true, "\"v1\"", kFileSize,
                  INETSOURCE_E_START_REFUSED, 0}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

TEST_F(StartFixture, APartOfAnotherTotalIsTakenWithItsTotalForTheHostToCompare) {
  // Only a host that kept the length can tell that the version changed within the second
  // its date names: the filter reports the part's total.
  RangedFile file{File()};
  file.etag.clear();
  file.last_modified = kDate;
  file.reply = RangedFile::Reply::kOtherTotal;
  server_.Handle("/f", Answer::Part(file));
  ASSERT_EQ(SetStart(kKept, kDate), S_OK);
  ASSERT_EQ(Load(server_.Url("/f")), S_OK);
  EXPECT_EQ(StartPosition(), kKept);
  EXPECT_EQ(Length(), kFileSize + 1000);
}

TEST_F(StartFixture, ABreakInsideThePartIsResumedFromWhereItBroke) {
  RangedFile file{File()};
  server_.Handle("/f", Route(Answer().PartHead(file).PartBytes(20000).Close()).Then(Answer::Part(file)));
  ASSERT_EQ(SetStart(kKept, "\"v1\""), S_OK);
  RunToEnd(server_.Url("/f"));
  ExpectTheFileFrom(kKept);
  const std::vector<RecordedRequest> resumes = Resumes("/f");
  ASSERT_EQ(resumes.size(), 2u);
  EXPECT_EQ(resumes[1].Header("Range"), "bytes=" + std::to_string(kKept + 20000) + "-");
  EXPECT_EQ(resumes[1].Header("If-Range"), "\"v1\"");
  // The stream counts positions of the resource, the body what came from the server.
  ULONGLONG stream = 0;
  ULONGLONG body = 0;
  ASSERT_EQ(info2_->GetCounts(&stream, &body), S_OK);
  EXPECT_EQ(stream, kFileSize);
  EXPECT_EQ(body, kFileSize - kKept);
  LONGLONG total = 0;
  LONGLONG current = 0;
  Progress(&total, &current);
  EXPECT_EQ(total, static_cast<LONGLONG>(kFileSize));
  EXPECT_EQ(current, static_cast<LONGLONG>(kFileSize));
}

struct ValidatorCase {
  const char* name;
  std::string etag;           // as the server sends it (empty: none)
  std::string last_modified;  // the same
  std::string accept_ranges;  // the same
  HRESULT result;             // GetValidator's
  const char* validator;      // what it hands out (null: none)
  BOOL accepts_ranges;
};

void PrintTo(const ValidatorCase& c, std::ostream* os) { *os << c.name; }

class ValidatorTest : public StartFixture, public ::testing::WithParamInterface<ValidatorCase> {};

TEST_P(ValidatorTest, IsTheStrongOneTheServerNamed) {
  const ValidatorCase& c = GetParam();
  RangedFile file{File()};
  file.etag = c.etag;
  file.last_modified = c.last_modified;
  file.accept_ranges = c.accept_ranges;
  server_.Handle("/f", Answer::Part(file));
  ASSERT_EQ(Load(server_.Url("/f")), S_OK);
  LPWSTR validator = nullptr;
  BOOL accepts = 2;
  EXPECT_EQ(info2_->GetValidator(&validator, &accepts), c.result);
  EXPECT_EQ(accepts, c.accepts_ranges);
  if (c.validator == nullptr) {
    EXPECT_EQ(validator, nullptr);
  } else {
    ASSERT_NE(validator, nullptr);
    EXPECT_EQ(Narrow(validator), c.validator);
  }
  CoTaskMemFree(validator);
  // A start position comes too late now.
  EXPECT_EQ(SetStart(kKept, "\"v1\""), E_UNEXPECTED);
}

INSTANTIATE_TEST_SUITE_P(
    Heads, ValidatorTest,
    ::testing::Values(ValidatorCase{"AStrongETag", "\"v1\"", kDate, "bytes", S_OK, "\"v1\"", TRUE},
                      ValidatorCase{"AWeakETagGivesWayToTheDate", "W/\"v1\"", kDate, "bytes", S_OK, kDate,
                                    TRUE},
                      ValidatorCase{"NoneAtAll", "", "", "bytes", S_FALSE, nullptr, TRUE},
                      ValidatorCase{"NoRanges", "\"v1\"", "", "none", S_OK, "\"v1\"", FALSE}),
    [](const ::testing::TestParamInfo<ValidatorCase>& info) { return std::string(info.param.name); });

TEST_F(StartFixture, WhatCannotGoOutAsAnIfRangeIsRefusedBeforeLoad) {
  const struct {
    ULONGLONG start;
    const char* validator;  // null: none
    HRESULT result;
  } cases[] = {
      {kKept, nullptr, E_INVALIDARG},
      {kKept, "", E_INVALIDARG},
      {kKept, "W/\"v1\"", E_INVALIDARG},  // If-Range compares strongly: it could never match
      {kKept, "\"v1\"\r\nX-Extra: 1", E_INVALIDARG},
      {kKept, "\"v1\"\x1b", E_INVALIDARG},
      {0, nullptr, S_OK},  // from the start, as without one
      {kKept, "\"v1\"", S_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.validator != nullptr ? c.validator : "(null)");
    const WideString wide = Wide(c.validator != nullptr ? c.validator : "");
    EXPECT_EQ(info2_->SetStartPosition(c.start, c.validator != nullptr ? wide.c_str() : nullptr), c.result);
  }
  EXPECT_EQ(SetStart(kKept, "\"" + std::string(300, 'v') + "\""), E_INVALIDARG);
  ULONGLONG start = 0;
  LPWSTR validator = nullptr;
  EXPECT_EQ(info2_->GetStartPosition(&start), E_UNEXPECTED);
  EXPECT_EQ(info2_->GetValidator(&validator, nullptr), E_UNEXPECTED);
  EXPECT_EQ(info2_->GetStartPosition(nullptr), E_INVALIDARG);
  EXPECT_EQ(info2_->GetValidator(nullptr, nullptr), E_INVALIDARG);
}

}  // namespace
}  // namespace test_support
