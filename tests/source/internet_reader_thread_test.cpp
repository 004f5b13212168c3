// The internet reader against a pulling peer of the tests' own and a server on loopback:
// synchronous and queued reads anywhere, reads past the end, flushes, stops and aborts
// during reads that wait for the network, and the server's faults.
#include "source/internet_reader_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "framework/media_sample.h"
#include "framework/memory_allocator.h"
#include "source/reader_download.h"
#include "support/http_test_server.h"
#include "support/input_pin_double.h"
#include "support/wide_text.h"

namespace test_support {
namespace {

constexpr REFERENCE_TIME kUnits = 10000000;  // sample times: 100 ns per byte

// A parser's input pin as far as the reader is concerned: it takes IAsyncReader from the
// pin that connects to it.
class PullingPin : public InputPinDouble {
 public:
  PullingPin() : InputPinDouble(WSTR("Input"), Lifetime::kTestOwned) {}
  ~PullingPin() override { Drop(); }
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override {
    HRESULT hr = InputPinDouble::ReceiveConnection(connector, type);
    if (FAILED(hr)) return hr;
    hr = connector->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader_));
    if (FAILED(hr)) InputPinDouble::Disconnect();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Disconnect() override {
    Drop();
    return InputPinDouble::Disconnect();
  }
  HRESULT STDMETHODCALLTYPE Receive(IMediaSample*) override { return E_UNEXPECTED; }
  IAsyncReader* Reader() const { return reader_; }

 protected:
  bool OffersMemInput() override { return false; }

 private:
  void Drop() {
    if (reader_ != nullptr) reader_->Release();
    reader_ = nullptr;
  }
  IAsyncReader* reader_ = nullptr;  // one reference, while connected
};

class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Ok());
    HRESULT hr = S_OK;
    ComObject* object = InternetReaderFilter::Create(nullptr, &hr);
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(hr, S_OK);
    object->InnerAddRef();
    ASSERT_EQ(object->InnerQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter_)), S_OK);
    object->InnerRelease();
    ASSERT_EQ(filter_->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&file_source_)), S_OK);
    ASSERT_EQ(filter_->FindPin(WSTR("1"), &output_), S_OK);
  }
  void TearDown() override {
    if (reader_ != nullptr) reader_->Release();
    if (allocator_ != nullptr) {
      allocator_->Decommit();
      allocator_->Release();
    }
    filter_->Stop();
    output_->Disconnect();
    peer_.Disconnect();
    output_->Release();
    file_source_->Release();
    filter_->Release();
    server_.Stop();
  }

  HRESULT Load(const std::string& path) {
    WideString url = Wide(server_.Url(path));
    return file_source_->Load(url.c_str(), nullptr);
  }
  // Loads and connects the pulling peer; the reader in reader_.
  void Open(const std::string& path) {
    ASSERT_EQ(Load(path), S_OK);
    ASSERT_EQ(output_->Connect(&peer_, nullptr), S_OK);
    reader_ = peer_.Reader();
    ASSERT_NE(reader_, nullptr);
    reader_->AddRef();
  }
  std::string SyncRead(LONGLONG position, LONG length, HRESULT expected = S_OK) {
    std::string out(static_cast<std::size_t>(length), '\0');
    EXPECT_EQ(reader_->SyncRead(position, length, reinterpret_cast<BYTE*>(&out[0])), expected)
        << "at " << position << " for " << length;
    return out;
  }
  // An allocator for queued reads, committed: `count` samples of `size` bytes.
  void Samples(LONG count, LONG size) {
    ALLOCATOR_PROPERTIES wanted{count, size, 1, 0};
    ALLOCATOR_PROPERTIES granted{};
    ASSERT_EQ(MemoryAllocator::Create(&allocator_), S_OK);
    ASSERT_EQ(allocator_->SetProperties(&wanted, &granted), S_OK);
    ASSERT_EQ(allocator_->Commit(), S_OK);
  }
  // Queues a read into a new sample; the queue holds it until WaitForNext hands it back.
  void Queue(LONGLONG position, LONGLONG length, DWORD_PTR user) {
    IMediaSample* sample = nullptr;
    ASSERT_EQ(allocator_->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    REFERENCE_TIME start = position * kUnits;
    REFERENCE_TIME stop = (position + length) * kUnits;
    sample->SetTime(&start, &stop);
    EXPECT_EQ(reader_->Request(sample, user), S_OK);
    sample->Release();
  }
  // Where each request's Range starts, in order; -1 for a request without one.
  std::vector<long long> RangeStarts(const std::string& path) {
    std::vector<long long> starts;
    for (const RecordedRequest& request : server_.RequestsFor(path)) {
      const std::string range = request.Header("Range");
      starts.push_back(range.empty() ? -1 : std::stoll(range.substr(6)));
    }
    return starts;
  }
  // Every request asks for one window of the body at most, so that closing it early
  // leaves little behind: "bytes=N-M" with M - N < the window.
  static void ExpectWindows(const std::vector<RecordedRequest>& requests) {
    for (const RecordedRequest& request : requests) {
      const std::string range = request.Header("Range");
      const std::size_t dash = range.find('-');
      ASSERT_TRUE(range.compare(0, 6, "bytes=") == 0 && dash != std::string::npos && dash + 1 < range.size())
          << range;
      EXPECT_LT(std::stoull(range.substr(dash + 1)) - std::stoull(range.substr(6)),
                ReaderDownload::kWindowBytes)
          << range;
    }
  }

  HttpTestServer server_;
  IBaseFilter* filter_ = nullptr;
  IFileSourceFilter* file_source_ = nullptr;
  IPin* output_ = nullptr;
  PullingPin peer_;
  IAsyncReader* reader_ = nullptr;
  IMemAllocator* allocator_ = nullptr;
};

// Longer than the reader reads ahead and than its cache: its end is reached by a Range.
const std::string kBody = PatternBytes(12 * 1024 * 1024 + 7, 11);

TEST_F(ReaderTest, ReadsAnywhereWithRangesWhereTheDownloadIsNotYet) {
  server_.Handle("/file", Answer::Part(RangedFile{kBody}));
  Open("/file");
  LONGLONG total = 0;
  LONGLONG available = 0;
  ASSERT_EQ(reader_->Length(&total, &available), S_OK);
  EXPECT_EQ(total, static_cast<LONGLONG>(kBody.size()));
  EXPECT_GT(available, 0);
  // A parser's first reads: the tail, then the head, then on from there.
  const LONGLONG size = static_cast<LONGLONG>(kBody.size());
  EXPECT_EQ(SyncRead(size - 128, 128), kBody.substr(kBody.size() - 128));
  EXPECT_EQ(SyncRead(0, 64), kBody.substr(0, 64));
  EXPECT_EQ(SyncRead(64, 7056), kBody.substr(64, 7056));
  EXPECT_EQ(SyncRead(2 * 1024 * 1024 + 5, 100000), kBody.substr(2 * 1024 * 1024 + 5, 100000));
  EXPECT_EQ(SyncRead(1000, 1), kBody.substr(1000, 1));
  // The tail was asked for with a Range, not waited for; every Range after Load's first
  // names the version Load found.
  std::vector<RecordedRequest> requests = server_.RequestsFor("/file");
  ASSERT_GE(requests.size(), 2u);
  EXPECT_FALSE(requests[0].HasHeader("If-Range"));
  for (std::size_t i = 1; i < requests.size(); ++i) EXPECT_EQ(requests[i].Header("If-Range"), "\"v1\"");
  ExpectWindows(requests);
}

TEST_F(ReaderTest, ReadsPastTheEndAreShortOrEmpty) {
  server_.Handle("/file", Answer::Part(RangedFile{kBody}));
  Open("/file");
  const LONGLONG size = static_cast<LONGLONG>(kBody.size());
  std::string tail = SyncRead(size - 10, 20, S_FALSE);
  EXPECT_EQ(tail.substr(0, 10), kBody.substr(kBody.size() - 10));
  SyncRead(size, 10, S_FALSE);
  SyncRead(size + 1000, 10, S_FALSE);
  EXPECT_EQ(reader_->SyncRead(-1, 10, nullptr), E_POINTER);
  std::string some(10, '\0');
  EXPECT_EQ(reader_->SyncRead(-1, 10, reinterpret_cast<BYTE*>(&some[0])), E_INVALIDARG);
}

TEST_F(ReaderTest, QueuedReadsCompleteWithTheirBytes) {
  server_.Handle("/file", Answer::Part(RangedFile{kBody}));
  Open("/file");
  Samples(4, 65536);
  const LONGLONG size = static_cast<LONGLONG>(kBody.size());
  const LONGLONG positions[] = {size - 100, 0, 1500000, 65536};
  for (int i = 0; i < 4; ++i) Queue(positions[i], 65536, static_cast<DWORD_PTR>(i));
  bool seen[4] = {};
  for (int i = 0; i < 4; ++i) {
    IMediaSample* sample = nullptr;
    DWORD_PTR user = 99;
    HRESULT hr = reader_->WaitForNext(20000, &sample, &user);
    ASSERT_NE(sample, nullptr);
    ASSERT_LT(user, 4u);
    seen[user] = true;
    const LONGLONG position = positions[user];
    const LONGLONG expected = position + 65536 > size ? size - position : 65536;
    EXPECT_EQ(hr, expected < 65536 ? S_FALSE : S_OK);
    EXPECT_EQ(sample->GetActualDataLength(), expected);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), static_cast<std::size_t>(expected)),
              kBody.substr(static_cast<std::size_t>(position), static_cast<std::size_t>(expected)));
    sample->Release();
  }
  EXPECT_TRUE(seen[0] && seen[1] && seen[2] && seen[3]);
  IMediaSample* none = nullptr;
  DWORD_PTR user = 0;
  EXPECT_EQ(reader_->WaitForNext(10, &none, &user), VFW_E_TIMEOUT);
  EXPECT_EQ(none, nullptr);
}

// A server that sends the head and a little, then nothing: reads beyond wait for it.
Route Stalled() { return Answer::LengthHead(kBody.size()).Bytes(kBody.substr(0, 10000)).Stall(); }

TEST_F(ReaderTest, AFlushHandsEveryPendingReadBackAndRefusesNewOnes) {
  server_.Handle("/stall", Stalled());
  Open("/stall");
  Samples(3, 4096);
  Queue(5000, 4096, 1);    // held: completes
  Queue(500000, 4096, 2);  // waits for the network
  Queue(600000, 4096, 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto flushed = std::chrono::steady_clock::now();
  ASSERT_EQ(reader_->BeginFlush(), S_OK);
  int failed = 0;
  for (int i = 0; i < 3; ++i) {
    IMediaSample* sample = nullptr;
    DWORD_PTR user = 0;
    HRESULT hr = reader_->WaitForNext(5000, &sample, &user);
    ASSERT_NE(sample, nullptr) << i;
    if (user == 1) {
      EXPECT_EQ(hr, S_OK);
    } else {
      EXPECT_EQ(hr, VFW_E_WRONG_STATE);
      ++failed;
    }
    sample->Release();
  }
  EXPECT_EQ(failed, 2);
  EXPECT_LT(std::chrono::steady_clock::now() - flushed, std::chrono::seconds(2));
  IMediaSample* sample = nullptr;
  DWORD_PTR user = 0;
  EXPECT_EQ(reader_->WaitForNext(INFINITE, &sample, &user), VFW_E_WRONG_STATE);
  EXPECT_EQ(sample, nullptr);
  IMediaSample* refused = nullptr;
  ASSERT_EQ(allocator_->GetBuffer(&refused, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(reader_->Request(refused, 7), VFW_E_WRONG_STATE);
  refused->Release();
  ASSERT_EQ(reader_->EndFlush(), S_OK);
  EXPECT_EQ(SyncRead(100, 100), kBody.substr(100, 100));
}

struct CutCase {
  const char* name;
  HRESULT expected;  // what the blocked read answers
};

class ReaderCutTest : public ReaderTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(ReaderCutTest, ABlockedReadEndsAtOnce) {
  server_.Handle("/stall", Stalled());
  Open("/stall");
  HRESULT read = S_OK;
  std::thread parser([&] {
    std::string out(4096, '\0');
    read = reader_->SyncRead(800000, 4096, reinterpret_cast<BYTE*>(&out[0]));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto cut = std::chrono::steady_clock::now();
  if (GetParam().expected == E_ABORT) {
    IAMOpenProgress* progress = nullptr;
    ASSERT_EQ(filter_->QueryInterface(IID_IAMOpenProgress, reinterpret_cast<void**>(&progress)), S_OK);
    EXPECT_EQ(progress->AbortOperation(), S_OK);
    progress->Release();
  } else {
    ASSERT_EQ(filter_->Pause(), S_OK);
    ASSERT_EQ(filter_->Stop(), S_OK);
  }
  parser.join();
  EXPECT_EQ(read, GetParam().expected);
  EXPECT_LT(std::chrono::steady_clock::now() - cut, std::chrono::seconds(1));
  // Held bytes stay readable either way.
  EXPECT_EQ(SyncRead(0, 100), kBody.substr(0, 100));
}

INSTANTIATE_TEST_SUITE_P(Cuts, ReaderCutTest,
                         ::testing::Values(CutCase{"Stop", VFW_E_WRONG_STATE}, CutCase{"Abort", E_ABORT}),
                         [](const ::testing::TestParamInfo<CutCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(ReaderTest, WithoutRangesReadsWaitForTheDownloadAndBehindItStartAgain) {
  const std::string& big = kBody;
  server_.Handle("/plain", Answer::File(big));
  Open("/plain");
  EXPECT_EQ(SyncRead(11 * 1024 * 1024, 1000), big.substr(11 * 1024 * 1024, 1000));
  // The cache holds less than the file: the start is gone, and a new GET brings it back.
  EXPECT_EQ(SyncRead(1024 * 1024, 1000), big.substr(1024 * 1024, 1000));
  // Each GET asked for a first window only, which the server answered with everything.
  EXPECT_EQ(RangeStarts("/plain"), (std::vector<long long>{0, 0}));
}

TEST_F(ReaderTest, ABreakIsResumed) {
  RangedFile file{kBody};
  server_.Handle("/broken",
                 Route(Answer().PartHead(file).PartBytes(100000).Close()).Then(Answer::Part(file)));
  Open("/broken");
  EXPECT_EQ(SyncRead(90000, 200000), kBody.substr(90000, 200000));
  EXPECT_EQ(SyncRead(3000000, 1000), kBody.substr(3000000, 1000));
}

TEST_F(ReaderTest, APartOfAnotherVersionFailsTheReadNeverGivesItsBytes) {
  RangedFile file{kBody};
  file.reply = RangedFile::Reply::kOtherValidator;
  server_.Handle("/changed", Answer::Part(file));
  Open("/changed");
  std::string out(1000, '\x55');
  HRESULT hr = reader_->SyncRead(10000000, 1000, reinterpret_cast<BYTE*>(&out[0]));
  EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
  EXPECT_EQ(out, std::string(1000, '\x55'));
}

TEST_F(ReaderTest, AFailedRangeIsAskedAgainByTheNextRead) {
  RangedFile file{kBody};
  // Near the start the file is there; far from it the server finds nothing for a moment.
  server_.Handle(
      "/flaky",
      Route(Answer::Part(file)).Beyond(9 * 1024 * 1024, Route(Answer::NotFound()).Then(Answer::Part(file))));
  Open("/flaky");
  std::string out(1000, '\x55');
  HRESULT hr = reader_->SyncRead(10000000, 1000, reinterpret_cast<BYTE*>(&out[0]));
  EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
  EXPECT_EQ(out, std::string(1000, '\x55'));
  EXPECT_EQ(SyncRead(10000000, 1000), kBody.substr(10000000, 1000));
  std::vector<long long> far;
  for (long long start : RangeStarts("/flaky")) {
    if (start >= 9 * 1024 * 1024) far.push_back(start);
  }
  ASSERT_GE(far.size(), 2u);
  // The bytes asked for again.
  EXPECT_LE(far[0], 10000000);
  EXPECT_LE(far[1], 10000000);
}

TEST_F(ReaderTest, TheBodyComesInWindowsSplicedWithoutAGap) {
  server_.Handle("/file", Answer::Part(RangedFile{kBody}));
  Open("/file");
  std::string read;
  for (std::size_t at = 0; at < kBody.size(); at += 1000003) {
    read += SyncRead(static_cast<LONGLONG>(at),
                     static_cast<LONG>(std::min<std::size_t>(1000003, kBody.size() - at)));
  }
  EXPECT_TRUE(read == kBody);
  std::vector<RecordedRequest> requests = server_.RequestsFor("/file");
  EXPECT_GE(requests.size(), kBody.size() / ReaderDownload::kWindowBytes);
  ExpectWindows(requests);
}

TEST_F(ReaderTest, AJumpForAFewBytesFetchesLittleThere) {
  server_.Handle("/file", Answer::Part(RangedFile{kBody}));
  Open("/file");
  const LONGLONG far = 8 * 1024 * 1024;
  EXPECT_EQ(SyncRead(far, 4096), kBody.substr(far, 4096));
  // Time for a fetcher to read on as far as it would.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ULONGLONG asked = 0;
  for (const RecordedRequest& request : server_.RequestsFor("/file")) {
    const std::string range = request.Header("Range");
    const ULONGLONG first = std::stoull(range.substr(6));
    if (first + ReaderCache::kBlockBytes >= static_cast<ULONGLONG>(far))
      asked += std::stoull(range.substr(range.find('-') + 1)) + 1 - first;
  }
  // A window or two, not the whole read-ahead of a parser that reads on.
  EXPECT_LE(asked, 2 * ReaderDownload::kWindowBytes);
  EXPECT_LT(asked, ReaderDownload::kReadAheadBytes / 2);
}

// A server whose answer to the first window cannot be followed by others: the body is
// asked for whole instead, and read as from a server without ranges.
struct FirstWindowCase {
  const char* name;
  RangedFile file;
};

class ReaderFirstWindowTest : public ReaderTest, public ::testing::WithParamInterface<FirstWindowCase> {};

TEST_P(ReaderFirstWindowTest, IsAskedForWholeInstead) {
  const std::string& body = GetParam().file.bytes;
  server_.Handle("/x", Answer::Part(GetParam().file));
  Open("/x");
  LONGLONG total = 0;
  LONGLONG available = 0;
  ASSERT_EQ(reader_->Length(&total, &available), S_OK);
  EXPECT_EQ(total, static_cast<LONGLONG>(body.size()));
  if (!body.empty()) {
    EXPECT_TRUE(SyncRead(0, static_cast<LONG>(body.size())) == body);
  }
  EXPECT_EQ(RangeStarts("/x"), (std::vector<long long>{0, -1}));
}

RangedFile WithoutValidator() {
  RangedFile file{kBody.substr(0, 300000)};
  file.reply = RangedFile::Reply::kNoValidator;
  return file;
}

INSTANTIATE_TEST_SUITE_P(FirstWindows, ReaderFirstWindowTest,
                         ::testing::Values(FirstWindowCase{"Empty", RangedFile{""}},  // 416 for any range
                                           FirstWindowCase{"PartWithoutValidator", WithoutValidator()}),
                         [](const ::testing::TestParamInfo<FirstWindowCase>& info) {
                           return std::string(info.param.name);
                         });

struct LoadCase {
  const char* name;
  Route route;
  HRESULT expected;
  const char* words;  // in the error object's description
};

class ReaderLoadTest : public ReaderTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(ReaderLoadTest, FailsWithAReasonInWords) {
  server_.Handle("/x", GetParam().route);
  EXPECT_EQ(Load("/x"), GetParam().expected);
  IErrorInfo* info = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  ASSERT_NE(info, nullptr);
  BSTR description = nullptr;
  info->GetDescription(&description);
  EXPECT_NE(Narrow(description).find(GetParam().words), std::string::npos) << Narrow(description);
  SysFreeString(description);
  info->Release();
  // Nothing to connect to.
  EXPECT_NE(output_->Connect(&peer_, nullptr), S_OK);
}

Route Live() { return Answer::CloseHead().Bytes(kBody.substr(0, 20000)).Close(); }

INSTANTIATE_TEST_SUITE_P(
    Loads, ReaderLoadTest,
    ::testing::Values(LoadCase{"NotFound", Answer::NotFound(), E_FAIL, "HTTP 404"},
                      LoadCase{"Live", Live(), VFW_E_UNSUPPORTED_STREAM, "internet source filter"}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace test_support
