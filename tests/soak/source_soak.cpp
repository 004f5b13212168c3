// Soak of the internet source filter: thousands of whole lifetimes in one process
// (create, Load, connect, pause, run, stream a small body, stop, disconnect, release),
// after which no object of the library is alive and the process holds no more threads,
// file descriptors or resident memory than after the first few hundred cycles. Also the
// slow proof that Load ends at the default receive time-out when a server never
// answers. Run as: source_soak [--cycles=N] [--check-memory=0] [gtest options].
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>

#include "framework/com_object.h"
#include "source/internet_source_filter.h"
#include "support/capture_pin.h"
#include "support/http_test_server.h"
#include "support/new_source_filter.h"
#include "support/process_resources.h"
#include "support/scripted_graph.h"
#include "support/wide_text.h"

namespace test_support {
namespace {

int g_cycles = 10000;        // set by --cycles
bool g_check_memory = true;  // --check-memory=0: a sanitizer's quarantine holds freed memory

// One lifetime of a filter; false (with a gtest failure) when a step fails.
bool OneLifetime(const WideString& url, const std::string& body, ScriptedGraph* graph) {
  IBaseFilter* filter = nullptr;
  HRESULT hr = NewSourceFilter(IID_IBaseFilter, reinterpret_cast<void**>(&filter));
  if (FAILED(hr)) {
    ADD_FAILURE() << "create: " << std::hex << hr;
    return false;
  }
  IFileSourceFilter* source = nullptr;
  IPin* output = nullptr;
  CapturePin* capture = new CapturePin;
  bool ok = filter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&source)) == S_OK &&
            filter->JoinFilterGraph(graph, WSTR("source")) == S_OK &&
            source->Load(url.c_str(), nullptr) == S_OK && filter->FindPin(WSTR("1"), &output) == S_OK &&
            output->Connect(capture->Pin(), nullptr) == S_OK && filter->Pause() == S_OK &&
            filter->Run(0) == S_OK && capture->WaitForEndOfStream(10000) && filter->Stop() == S_OK;
  EXPECT_TRUE(ok) << "a step of the lifetime failed";
  EXPECT_TRUE(capture->Bytes() == body) << capture->Bytes().size() << " bytes";
  filter->Stop();
  if (output != nullptr) {
    output->Disconnect();
    capture->Disconnect();
    output->Release();
  }
  if (source != nullptr) source->Release();
  filter->JoinFilterGraph(nullptr, nullptr);
  filter->Release();
  capture->Release();
  EXPECT_EQ(ActiveObjectCount, 0) << "objects of the library left alive";
  return ok && ActiveObjectCount == 0;
}

// Waits up to two seconds for a count to come down to `expected`; the count at the end.
template <class Count>
int Settle(Count count, int expected) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int now = count();
  while (now > expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    now = count();
  }
  return now;
}

TEST(Soak, ThousandsOfLifetimesGiveBackWhatTheyTook) {
  HttpTestServer server;
  ASSERT_TRUE(server.Ok());
  const std::string body = PatternBytes(20000, 7);
  server.Handle("/soak", Answer::File(body));
  const WideString url = Wide(server.Url("/soak"));
  ScriptedGraph graph(Lifetime::kTestOwned);
  const int warm_up = std::min(500, g_cycles / 10);
  int threads = 0, fds = 0;
  std::size_t resident_kib = 0;
  auto start = std::chrono::steady_clock::now();
  for (int cycle = 0; cycle < g_cycles; ++cycle) {
    if (cycle == warm_up) {
      threads = Settle(ThreadCount, 0);
      fds = Settle(OpenFdCount, 0);
      resident_kib = ResidentKiB();
    }
    ASSERT_TRUE(OneLifetime(url, body, &graph)) << "cycle " << cycle;
    if (cycle % 100 == 0) server.ClearRequests();
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  server.ClearRequests();
  int threads_after = Settle(ThreadCount, threads);
  int fds_after = Settle(OpenFdCount, fds);
  std::size_t resident_after = ResidentKiB();
  std::printf("[soak] %d cycles in %.1f s; threads %d -> %d, fds %d -> %d, resident %zu -> %zu KiB\n",
              g_cycles, seconds, threads, threads_after, fds, fds_after, resident_kib, resident_after);
  EXPECT_LE(threads_after, threads);
  EXPECT_LE(fds_after, fds);
  // Allocator caches and fragmentation move a little; a leak of even 100 bytes a cycle
  // shows over thousands of cycles.
  if (g_check_memory && g_cycles >= 1000) {
    EXPECT_LE(resident_after, resident_kib + 4096 + resident_kib / 10);
  }
}

// Without a time-out of the host's own, Load waits for a head as long as the receive
// time-out (30 s) lets it, then fails.
struct SlowCase {
  const char* name;
  Route route;
};

// Named by its name (the record's padding bytes are not for printing).
void PrintTo(const SlowCase& c, std::ostream* out) { *out << c.name; }

class DefaultTimeout : public ::testing::TestWithParam<SlowCase> {};

TEST_P(DefaultTimeout, LoadEndsAtTheReceiveTimeout) {
  HttpTestServer server;
  server.Handle("/h", GetParam().route);
  IFileSourceFilter* source = nullptr;
  ASSERT_EQ(NewSourceFilter(IID_IFileSourceFilter, reinterpret_cast<void**>(&source)), S_OK);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(source->Load(Wide(server.Url("/h")).c_str(), nullptr), E_FAIL);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("[soak] Load against %s ended after %.1f s\n", GetParam().name, seconds);
  EXPECT_LT(seconds, 45.0);
  source->Release();
  EXPECT_EQ(ActiveObjectCount, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, DefaultTimeout,
    ::testing::Values(SlowCase{"NeverAnswers", Answer().Stall()},
                      SlowCase{"StatusLineDrips", Answer().Drip("HTTP/1.1 200 OK", 100).Repeat("K", 100)}),
    [](const ::testing::TestParamInfo<SlowCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace test_support

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--cycles=", 9) == 0) test_support::g_cycles = std::atoi(argv[i] + 9);
    if (std::strcmp(argv[i], "--check-memory=0") == 0) test_support::g_check_memory = false;
  }
  return RUN_ALL_TESTS();
}
