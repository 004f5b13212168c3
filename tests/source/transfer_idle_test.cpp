// A listener's stream costs next to nothing: while a slow body trickles in, every wait
// of the filter and of the HTTP client under it sleeps until a byte arrives. A wait that
// returns at once turns into a loop that keeps a core busy for as long as the station
// plays, which no throughput figure shows; here the process's CPU time is the check.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <ostream>
#include <thread>

#include "support/source_fixture.h"

namespace test_support {
namespace {

// CPU time (user and system) of the whole process so far, in seconds.
double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct IdleCase {
  const char* name;
  Route route;
};

void PrintTo(const IdleCase& c, std::ostream* os) { *os << c.name; }

// 128 kbit/s in a piece every 20 ms: more wake-ups than a radio stream's packets make,
// far less work than a busy loop, and a sample's worth in half a second.
constexpr int kDripMs = 20;
constexpr std::size_t kDripBytes = 320;

// The body dripped at that rate.
Answer Dripping(Answer head, std::size_t size) { return head.Drip(PatternBytes(size), kDripMs, kDripBytes); }

class TransferIdleTest : public SourceFixture, public ::testing::WithParamInterface<IdleCase> {};

TEST_P(TransferIdleTest, ASlowBodyLeavesTheProcessIdle) {
  server_.Handle("/slow", GetParam().route);
  ASSERT_EQ(Load(server_.Url("/slow")), S_OK);
  ASSERT_EQ(Connect(), S_OK);
  ASSERT_EQ(Run(), S_OK);
  ASSERT_TRUE(capture_->WaitForBytes(1, 5000)) << "the body did not start";

  const auto start = std::chrono::steady_clock::now();
  const double cpu_start = ProcessCpuSeconds();
  const std::size_t bytes_start = capture_->ByteCount();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const double cpu = ProcessCpuSeconds() - cpu_start;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // Still flowing: the filter was waiting, not stuck.
  EXPECT_GT(capture_->ByteCount(), bytes_start);
  // A loop that does not wait costs a whole core (a ratio near 1); waiting costs a few
  // hundredths even under the sanitizers. Every thread counts, the server's too.
  EXPECT_LT(cpu / wall, 0.25) << cpu << " s of CPU in " << wall << " s";
  EXPECT_EQ(Stop(), S_OK);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, TransferIdleTest,
    ::testing::Values(
        IdleCase{"WithoutLength", Dripping(Answer::CloseHead(), 1 << 20).Close()},
        IdleCase{"Chunked",
                 Answer::ChunkedHead().Chunks(PatternBytes(1 << 20), {kDripBytes}, kDripMs).LastChunk()},
        IdleCase{"LongLength", Dripping(Answer::LengthHead(4 << 20), 4 << 20)},
        IdleCase{"IcyStream", Dripping(Answer::IcyHead(), 1 << 20).Close()}),
    [](const ::testing::TestParamInfo<IdleCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace test_support
