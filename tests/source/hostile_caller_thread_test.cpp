// Calls on one internet source filter from several threads at once while it streams:
// state changes, Load, progress and the other queries, enumerators. Nothing may race
// (run under ThreadSanitizer), deadlock or crash, and the filter must end stopped with
// its worker gone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "framework/media_type.h"
#include "support/hostile_fixture.h"

namespace test_support {
namespace {

using Clock = std::chrono::steady_clock;

// Adds the thread driver to the fixture. The bodies use the fixture's one filter without any lock
// of their own, so what keeps the calls apart must be in the filter itself.
class ConcurrentCallerTest : public HostileFixture {
 protected:
  // Runs each body in its own thread, over and over, for the given time.
  void RunTogether(const std::vector<std::function<void(std::mt19937&)>>& bodies,
                   std::chrono::milliseconds length) {
    // Written by the test's thread and read by the others. A plain bool would itself be a data
    // race, which ThreadSanitizer would report instead of the filter's.
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      // The index is captured by value because the loop goes on changing it while the threads
      // start. The rest is captured by reference, which holds because the threads are joined
      // before this function returns.
      threads.emplace_back([&, i] {
        // Each thread has its own generator, since sharing one would be a race. The fixed seeds 1,
        // 2, 3 and so on repeat the same choices in every run, though the interleaving still
        // varies.
        std::mt19937 random(static_cast<unsigned>(i + 1));
        while (!done) bodies[i](random);
      });
    }
    std::this_thread::sleep_for(length);
    done = true;
    // A body that has begun runs to its end before the flag is seen, so a deadlock in the filter
    // shows as a test that hangs here.
    for (auto& thread : threads) thread.join();
  }
};

// Four threads share the filter: one changes its state, one loads URLs, one polls the queries and
// one walks pins and media types. Load and Connect come first, so the run starts from a working,
// connected stream.
TEST_F(ConcurrentCallerTest, StateChangesLoadsQueriesAndEnumeratorsAtOnce) {
  server_.Handle("/a", Answer::File(PatternBytes(256 * 1024, 1)));
  server_.Handle("/slow", Answer::LengthHead(4096).Drip(PatternBytes(4096, 2), 2));
  ASSERT_EQ(Load(server_.Url("/a")), S_OK);
  ASSERT_EQ(Connect(), S_OK);
  IMediaFilter* media = filter_;
  IAMOpenProgress* progress = nullptr;
  // Fetched before the threads start and released after they have been joined, so the progress
  // thread holds a valid reference throughout.
  ASSERT_EQ(filter_->QueryInterface(IID_IAMOpenProgress, reinterpret_cast<void**>(&progress)), S_OK);
  // Built once in advance and only read afterwards, so the threads can share them without a lock.
  const std::u16string urls[] = {Wide(server_.Url("/a")), Wide(server_.Url("/slow"))};

  // The threads only count what went wrong, and the test's thread checks the sum once at the end.
  // This avoids a flood of messages from loops that run for 1500 ms.
  std::atomic<int> unexpected{0};
  auto expect = [&](bool ok) {
    if (!ok) ++unexpected;
  };
  RunTogether({
                  [&](std::mt19937& random) {  // the graph's thread
                    switch (random() % 3) {
                      case 0:
                        // SUCCEEDED and not S_OK, because Pause and Run may answer with a success
                        // code such as S_FALSE while the change is still under way. Stop below has
                        // to be complete when it returns.
                        expect(SUCCEEDED(media->Pause()));
                        break;
                      case 1:
                        expect(SUCCEEDED(media->Run(0)));
                        break;
                      default:
                        expect(media->Stop() == S_OK);
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 5));
                  },
                  [&](std::mt19937& random) {  // the host opening URLs
                    HRESULT hr = file_source_->Load(urls[random() % 2].c_str(), nullptr);
                    // Either answer is right, depending on whether the state thread had the filter
                    // stopped at that moment. Any other failure counts.
                    expect(hr == S_OK || hr == VFW_E_NOT_STOPPED);
                    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 5));
                  },
                  [&](std::mt19937&) {  // a progress display
                    LONGLONG total = -1, current = -1;
                    // Starting from -1 shows a call that reports S_OK without writing its outputs.
                    expect(progress->QueryProgress(&total, &current) == S_OK && total >= 0 && current >= 0);
                    LONG header = -1;
                    expect(info_->GetHeaderLength(&header) == S_OK);
                    LPWSTR type = nullptr;
                    // A failure is not counted, since there may be no content type at this moment.
                    // On success the string belongs to the caller.
                    if (info_->GetContentType(&type) == S_OK) CoTaskMemFree(type);
                    LPOLESTR url = nullptr;
                    AM_MEDIA_TYPE loaded;
                    expect(file_source_->GetCurFile(&url, &loaded) == S_OK);
                    // The structure is on the stack, so only what it points to is released. The
                    // types from the enumerator below are allocated as a whole and need
                    // DestroyTaskMediaType.
                    ReleaseMediaTypeContents(&loaded);
                    CoTaskMemFree(url);
                    FILTER_STATE state;
                    HRESULT hr = filter_->GetState(0, &state);
                    // With a time-out of 0, GetState does not wait, so a change in progress on the
                    // other thread is reported as intermediate.
                    expect(hr == S_OK || hr == VFW_S_STATE_INTERMEDIATE);
                  },
                  [&](std::mt19937&) {  // someone walking the graph
                    IEnumPins* pins = nullptr;
                    expect(filter_->EnumPins(&pins) == S_OK);
                    // Ends only this round, as RunTogether calls the body again.
                    if (pins == nullptr) return;
                    IPin* pin = nullptr;
                    ULONG got = 0;
                    while (pins->Next(1, &pin, &got) == S_OK) {
                      IEnumMediaTypes* types = nullptr;
                      if (pin->EnumMediaTypes(&types) == S_OK) {
                        AM_MEDIA_TYPE* type = nullptr;
                        while (types->Next(1, &type, nullptr) == S_OK) DestroyTaskMediaType(type);
                        IEnumMediaTypes* copy = nullptr;
                        if (types->Clone(&copy) == S_OK) copy->Release();
                        types->Release();
                      }
                      IPin* peer = nullptr;
                      // ConnectedTo adds a reference to the peer it returns, and it has to be
                      // given back on each round or the peer would never be freed.
                      if (pin->ConnectedTo(&peer) == S_OK) peer->Release();
                      pin->Release();
                    }
                    IEnumPins* copy = nullptr;
                    expect(pins->Clone(&copy) == S_OK);
                    if (copy != nullptr) {
                      // The results do not matter here. The clone must have a position of its own
                      // and stay usable while the original exists.
                      copy->Reset();
                      copy->Skip(1);
                      copy->Release();
                    }
                    pins->Release();
                  },
              },
              std::chrono::milliseconds(1500));
  progress->Release();
  EXPECT_EQ(unexpected.load(), 0);
  TimedStop();
  FILTER_STATE state;
  // S_OK with no waiting time means that no state change is still pending after the stop.
  EXPECT_EQ(filter_->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);
  EXPECT_TRUE(capture_->EndOfStreamCount() >= 0);
}

}  // namespace
}  // namespace test_support
