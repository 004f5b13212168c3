// The sample writer against a real pool of samples: a producer fills samples as the
// source does and hands them over, the writer thread writes them into a pipe (read on
// another thread) or a file. Whatever the pool's size, and whether the writer was told
// it, every byte arrives in order, the producer never waits for good, and every sample
// goes back to the pool (the allocator's last reference is the test's). Also the limit
// cutting a queued sample, and a write failing with samples queued behind it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>

#include "framework/memory_allocator.h"
#include "sample_writer.h"
#include "support/file_contents.h"

namespace {

constexpr LONG kSampleBytes = 8192;

BYTE ByteAt(ULONGLONG position) { return static_cast<BYTE>((position * 2654435761u) >> 13); }

std::string StreamBytes(ULONGLONG count) {
  std::string bytes(static_cast<std::size_t>(count), '\0');
  for (ULONGLONG i = 0; i < count; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>(ByteAt(i));
  return bytes;
}

class SampleWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { signal(SIGPIPE, SIG_IGN); }

  void MakePool(LONG buffers) {
    ASSERT_EQ(MemoryAllocator::Create(&allocator_), S_OK);
    ALLOCATOR_PROPERTIES request{buffers, kSampleBytes, 1, 0}, actual{};
    ASSERT_EQ(allocator_->SetProperties(&request, &actual), S_OK);
    ASSERT_EQ(allocator_->Commit(), S_OK);
  }

  // After the writer's Close: no sample is out, so the test holds the last reference.
  void ExpectEverySampleBack() {
    ASSERT_NE(allocator_, nullptr);
    EXPECT_EQ(allocator_->Decommit(), S_OK);
    EXPECT_EQ(allocator_->Release(), 0u) << "a sample was never given back";
    allocator_ = nullptr;
  }

  // Sends count samples from sample `first` on (byte 0 by default), as the source does:
  // the first result other than S_OK ends it. A free sample is waited for a bounded
  // time: a writer sitting on the whole pool fails the test instead of hanging it.
  HRESULT Stream(int count, int first = 0) {
    for (int i = first; i < first + count; ++i) {
      IMediaSample* sample = nullptr;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (allocator_->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT) == VFW_E_TIMEOUT) {
        if (std::chrono::steady_clock::now() > deadline) {
          ADD_FAILURE() << "no sample came back to the pool for 10 s after " << i << " samples";
          return E_ABORT;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
      BYTE* data = nullptr;
      EXPECT_EQ(sample->GetPointer(&data), S_OK);
      REFERENCE_TIME start = static_cast<REFERENCE_TIME>(i) * kSampleBytes;
      REFERENCE_TIME end = start + kSampleBytes;
      for (LONG j = 0; j < kSampleBytes; ++j) data[j] = ByteAt(static_cast<ULONGLONG>(start + j));
      sample->SetActualDataLength(kSampleBytes);
      sample->SetTime(&start, &end);
      HRESULT hr = writer_.Write(sample, start, end, data, kSampleBytes);
      sample->Release();
      if (hr != S_OK) return hr;
    }
    return S_OK;
  }

  // A pipe into the writer; the reader takes up to `keep` bytes, then closes its end.
  void OpenPipe(std::size_t keep = std::string::npos) {
    int ends[2] = {-1, -1};
    ASSERT_EQ(pipe(ends), 0);
    reader_ = std::thread([this, fd = ends[0], keep] {
      char buffer[65536];
      for (ssize_t n; read_.size() < keep && (n = read(fd, buffer, sizeof buffer)) > 0;) {
        read_.append(buffer, static_cast<std::size_t>(n));
      }
      close(fd);
    });
    std::FILE* file = fdopen(ends[1], "wb");
    ASSERT_NE(file, nullptr);
    writer_.Open(file, true, false);
  }

  void OpenFile() {
    char name[] = "/tmp/sample-writer-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    path_ = name;
    std::FILE* file = fdopen(fd, "w+b");
    ASSERT_NE(file, nullptr);
    writer_.Open(file, true, true);
  }

  // What reached the output, once the writer is closed.
  std::string Output() {
    if (reader_.joinable()) reader_.join();
    return path_.empty() ? read_ : test_support::FileContents(path_);
  }

  void TearDown() override {
    writer_.Close();
    if (reader_.joinable()) reader_.join();
    if (!path_.empty()) unlink(path_.c_str());
    if (allocator_ != nullptr) allocator_->Release();
  }

  SampleWriter writer_;
  IMemAllocator* allocator_ = nullptr;
  std::thread reader_;  // reads the pipe into read_
  std::string read_;    // what the pipe's reader got
  std::string path_;    // the file written, or empty
};

struct PoolCase {
  const char* name;
  LONG buffers;   // in the pool
  bool told;      // the writer is told the pool's size (as the sink does)
  bool seekable;  // a file, else a pipe
  int samples;    // sent
};

void PrintTo(const PoolCase& c, std::ostream* os) { *os << c.name; }

class SampleWriterPoolTest : public SampleWriterTest, public ::testing::WithParamInterface<PoolCase> {};

TEST_P(SampleWriterPoolTest, EveryByteArrivesInOrderAndEverySampleGoesBack) {
  const PoolCase& c = GetParam();
  MakePool(c.buffers);
  if (c.seekable) {
    OpenFile();
  } else {
    OpenPipe();
  }
  if (c.told) writer_.SetPoolSize(c.buffers);
  EXPECT_EQ(Stream(c.samples), S_OK);
  // Close comes with samples still queued: they are written first.
  EXPECT_TRUE(writer_.Close()) << writer_.Error();
  const ULONGLONG total = static_cast<ULONGLONG>(c.samples) * kSampleBytes;
  EXPECT_EQ(writer_.BytesWritten(), total);
  const std::string output = Output();
  EXPECT_EQ(output.size(), total);
  EXPECT_TRUE(output == StreamBytes(total)) << "bytes lost, doubled or out of place";
  EXPECT_TRUE(writer_.TilingFault().empty()) << writer_.TilingFault();
  ExpectEverySampleBack();
}

INSTANTIATE_TEST_SUITE_P(Pools, SampleWriterPoolTest,
                         ::testing::Values(PoolCase{"SinksOwnPoolIntoAPipe", 256, true, false, 3000},
                                           PoolCase{"SinksOwnPoolIntoAFile", 256, true, true, 3000},
                                           PoolCase{"SourcesSmallPoolIntoAPipe", 8, true, false, 3000},
                                           PoolCase{"SourcesSmallPoolIntoAFile", 8, true, true, 3000},
                                           PoolCase{"OneSamplePool", 1, true, false, 300},
                                           PoolCase{"PoolSizeNeverTold", 8, false, false, 300}),
                         [](const auto& info) { return std::string(info.param.name); });

// A station's first bytes are on the output when the first Write returns, not a
// batch's wait later (the pools above check the samples after it).
TEST_F(SampleWriterTest, TheFirstSampleIsOnTheOutputWhenItsWriteReturns) {
  MakePool(8);
  OpenFile();
  writer_.SetPoolSize(8);
  ASSERT_EQ(Stream(1), S_OK);
  EXPECT_TRUE(test_support::FileContents(path_) == StreamBytes(kSampleBytes)) << "the first sample waited";
  EXPECT_TRUE(writer_.Close()) << writer_.Error();
  ExpectEverySampleBack();
}

// The end of the stream lets the writer thread go, and samples still come (a flush
// allows new ones after the end): they follow the others in order, and none is kept
// from the small pool the source waits on.
TEST_F(SampleWriterTest, SamplesAfterTheEndFollowInOrder) {
  MakePool(8);
  OpenPipe();
  writer_.SetPoolSize(8);
  ASSERT_EQ(Stream(300), S_OK);
  writer_.MarkEnd();
  ASSERT_EQ(Stream(300, 300), S_OK);
  EXPECT_TRUE(writer_.Close()) << writer_.Error();
  const ULONGLONG total = 600ull * kSampleBytes;
  EXPECT_TRUE(Output() == StreamBytes(total)) << "bytes lost, doubled or out of place";
  EXPECT_TRUE(writer_.TilingFault().empty()) << writer_.TilingFault();
  ExpectEverySampleBack();
}

// The limit falls inside a sample that is queued: exactly the bytes before it are
// written, the rest of that sample never.
TEST_F(SampleWriterTest, TheLimitCutsAQueuedSampleToTheBytesBeforeIt) {
  MakePool(256);
  OpenFile();
  writer_.SetPoolSize(256);
  const ULONGLONG limit = 3 * kSampleBytes + 100;
  writer_.SetLimit(limit);
  EXPECT_EQ(Stream(10), S_FALSE);
  EXPECT_TRUE(writer_.LimitReached());
  EXPECT_TRUE(writer_.Close()) << writer_.Error();
  EXPECT_EQ(writer_.BytesWritten(), limit);
  EXPECT_TRUE(Output() == StreamBytes(limit));
  ExpectEverySampleBack();
}

// The pipe's reader goes away while samples are queued: the failure is said in words,
// the queued samples are given back, and the next Write fails.
TEST_F(SampleWriterTest, AFailedWriteGivesBackWhatIsQueuedAndFailsTheNextWrite) {
  MakePool(256);
  OpenPipe(100000);
  writer_.SetPoolSize(256);
  EXPECT_EQ(Stream(100000), E_FAIL) << "the writes never failed";
  EXPECT_TRUE(writer_.Failed());
  EXPECT_NE(writer_.Error().find("Broken pipe"), std::string::npos) << writer_.Error();
  EXPECT_FALSE(writer_.Close());
  ExpectEverySampleBack();
}

}  // namespace
