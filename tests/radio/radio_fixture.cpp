/*
 * Drives the source filter through one radio test: set-up creates it and joins it to a recording
 * graph, Start sets the options, loads the station's URL, connects the capture pin and runs.
 * Samples then arrive at the pin while events collect in the graph, and the waiting and reading
 * helpers look at both from the test. Tear-down stops the filter before it takes the connection
 * apart and ends the server last.
 */
#include "radio_fixture.h"

#include <thread>

#include "support/new_source_filter.h"
#include "support/wide_text.h"

namespace test_support {

HRESULT STDMETHODCALLTYPE MarkingPin::Receive(IMediaSample* sample) {
  // S_FALSE, the answer for an unmarked sample, is a success code too, so only S_OK counts.
  if (sample != nullptr && sample->IsDiscontinuity() == S_OK) {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
    sample->GetTime(&start, &end);
    std::lock_guard<std::mutex> hold(marks_mutex_);
    // Noted before the base class takes the sample. Where 30000 bytes came before a gap, the tests
    // expect 30000 here.
    marks_.push_back(start);
  }
  return CapturePin::Receive(sample);
}

std::vector<REFERENCE_TIME> MarkingPin::Discontinuities() {
  std::lock_guard<std::mutex> hold(marks_mutex_);
  return marks_;
}

void RadioFixture::SetUp() {
  ASSERT_TRUE(server_.Ok());
  ASSERT_EQ(NewSourceFilter(IID_IBaseFilter, reinterpret_cast<void**>(&filter_)), S_OK);
  ASSERT_EQ(filter_->QueryInterface(IID_IInternetSourceInfo2, reinterpret_cast<void**>(&info_)), S_OK);
  ASSERT_EQ(filter_->QueryInterface(IID_IAMOpenProgress, reinterpret_cast<void**>(&progress_)), S_OK);
  ASSERT_EQ(filter_->FindPin(WSTR("1"), &output_), S_OK);
  ASSERT_EQ(filter_->JoinFilterGraph(&graph_, WSTR("source")), S_OK);
  capture_ = new MarkingPin;
}

void RadioFixture::TearDown() {
  if (filter_ != nullptr) {
    // Pins can be disconnected only while the filter is stopped.
    filter_->Stop();
    output_->Disconnect();
    capture_->Disconnect();
    output_->Release();
    progress_->Release();
    info_->Release();
    filter_->Release();
  }
  if (capture_ != nullptr) capture_->Release();
  server_.Stop();
}

// A failed assertion returns from this method only; the calling test goes on.
void RadioFixture::Start(bool metadata, bool reconnect, ULONG max_attempts) {
  ASSERT_EQ(info_->SetMetadata(metadata ? TRUE : FALSE), S_OK);
  ASSERT_EQ(info_->SetReconnect(reconnect ? TRUE : FALSE, max_attempts), S_OK);
  IFileSourceFilter* source = nullptr;
  ASSERT_EQ(filter_->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&source)), S_OK);
  WideString url = Wide(server_.Url());
  HRESULT loaded = source->Load(url.c_str(), nullptr);
  // Released before the result is asserted, as a failed assertion would return past it.
  source->Release();
  ASSERT_EQ(loaded, S_OK);
  ASSERT_EQ(output_->Connect(capture_->Pin(), nullptr), S_OK);
  ASSERT_EQ(filter_->Run(0), S_OK);
}

std::vector<PostedEvent> RadioFixture::EventsOf(LONG code) {
  std::vector<PostedEvent> found;
  for (const PostedEvent& event : graph_.Events()) {
    if (event.code == code) found.push_back(event);
  }
  return found;
}

// Events are counted from the start of the test, so earlier ones satisfy the wait at once. The
// count is checked before the deadline, even with `ms` at 0.
bool RadioFixture::WaitForEvent(LONG code, std::size_t count, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (EventsOf(code).size() < count) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::vector<KeptTitle> RadioFixture::Titles() {
  std::vector<KeptTitle> titles;
  for (ULONG number = 1;; ++number) {
    LPWSTR title = nullptr;
    LPWSTR url = nullptr;
    ULONGLONG position = 0;
    // Numbers start at 1; the first one without a title ends the list.
    if (info_->GetTitle(number, &title, &url, &position) != S_OK) break;
    titles.push_back(KeptTitle{Narrow(title), url != nullptr ? Narrow(url) : std::string(), position});
    CoTaskMemFree(title);
    CoTaskMemFree(url);
  }
  return titles;
}

INETSOURCE_STATE RadioFixture::State(HRESULT* failure) {
  INETSOURCE_STATE state = INETSOURCE_STATE_NONE;
  // EXPECT, as ASSERT cannot be used in a method that returns a value.
  EXPECT_EQ(info_->GetTransferState(&state, failure), S_OK);
  return state;
}

}  // namespace test_support
