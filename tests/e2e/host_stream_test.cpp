// inetsrc as a live stream's pipe into a player: the bytes of each sample reach the pipe
// as the sample arrives, not when a buffer of the host's fills or the run ends; and an
// output that fails while samples wait to be written says so in words.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "gtest/gtest.h"
#include "host_fixture.h"
#include "support/http_test_server.h"

namespace host_test {
namespace {

// Reads the pipe until it holds `wanted` bytes, it ends, or the time is up.
std::string ReadPipe(int fd, std::size_t wanted, std::chrono::milliseconds limit) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (got.size() < wanted) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// A server with no length that sends two samples' worth and a little more, then
// stalls: the two whole samples must reach the pipe while it stalls.
TEST_F(InetsrcTest, AStallingStreamsFirstSamplesReachThePipeWhileItStalls) {
  constexpr std::size_t kSent = 20000;
  constexpr std::size_t kTwoSamples = 16384;
  test_support::HttpTestServer server;
  ASSERT_TRUE(server.Ok());
  const std::string body = RandomBytes(4 * kSent, 41);
  server.Handle("/live", test_support::Answer::CloseHead().Bytes(body.substr(0, kSent)).Stall());

  ChildProcess::Options options = OptionsFor("live");
  options.stdout_to_pipe = true;
  ChildProcess child(INETSRC_PATH, {"get", server.Url("/live"), "-o", "-", "--quiet"}, options);
  ASSERT_TRUE(child.Started());
  ASSERT_GE(child.OutputPipe(), 0);
  const std::string got = ReadPipe(child.OutputPipe(), kTwoSamples, std::chrono::seconds(5));
  EXPECT_GE(got.size(), kTwoSamples) << "the pipe got only " << got.size()
                                     << " bytes while the server stalled; " << ReadFile(options.stderr_path);
  EXPECT_TRUE(body.compare(0, got.size(), got) == 0) << "not the stream's first bytes";
  child.Signal(SIGTERM);
  EXPECT_EQ(child.Wait(std::chrono::seconds(10)), 128 + SIGTERM);
  server.Stop();
}

// A device that takes no byte: the first write fails with samples queued behind it; the
// run ends with the reason in words, and no sample is leaked (the sanitizer build).
TEST_F(InetsrcTest, AFullDeviceEndsTheRunWithTheReasonInWords) {
  test_support::HttpTestServer server;
  ASSERT_TRUE(server.Ok());
  server.Handle("/big", test_support::Answer::File(RandomBytes(8u << 20, 42)));
  RunResult result = Run({"get", server.Url("/big"), "-o", "/dev/full", "--quiet"}, std::chrono::seconds(30));
  EXPECT_EQ(result.exit_code, 4) << result.err;
  EXPECT_NE(result.err.find("cannot write /dev/full: No space left on device"), std::string::npos)
      << result.err;
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line: " << result.err;
  server.Stop();
}

}  // namespace
}  // namespace host_test
