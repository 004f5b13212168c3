// A signal stops inetsrc promptly whatever its output is doing: standard output into a
// pipe that nobody reads blocks every write, yet SIGINT and SIGTERM end the program,
// with the signal's own status. The bound only catches a hang; how fast the stop is
// is measured in the benchmarks.
#include <signal.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "host_fixture.h"
#include "support/http_test_server.h"

namespace host_test {
namespace {

struct BlockedSignal {
  const char* name;
  int signal_number;  // sent once the pipe is full
};

void PrintTo(const BlockedSignal& c, std::ostream* os) { *os << c.name; }

class HostBlockedOutputTest : public InetsrcTest, public ::testing::WithParamInterface<BlockedSignal> {};

TEST_P(HostBlockedOutputTest, ASignalEndsItWhileStandardOutputIsBlocked) {
  test_support::HttpTestServer server;
  ASSERT_TRUE(server.Ok());
  // More than any pipe holds, as fast as the server can send it.
  server.Handle("/endless", test_support::Answer()
                                .Bytes("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")
                                .Repeat(RandomBytes(65536, 21)));
  ChildProcess::Options options = OptionsFor("blocked");
  options.stdout_to_unread_pipe = true;
  ChildProcess child(INETSRC_PATH, {"get", server.Url("/endless"), "-o", "-"}, options);
  ASSERT_TRUE(child.Started());
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the pipe fills, the writes block
  child.Signal(GetParam().signal_number);
  int code = child.Wait(std::chrono::seconds(10));
  EXPECT_EQ(code, 128 + GetParam().signal_number) << "-1: it hung; " << ReadFile(options.stderr_path);
  server.Stop();
}

INSTANTIATE_TEST_SUITE_P(Signals, HostBlockedOutputTest,
                         ::testing::Values(BlockedSignal{"Interrupt", SIGINT},
                                           BlockedSignal{"Terminate", SIGTERM}),
                         [](const ::testing::TestParamInfo<BlockedSignal>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace host_test
