/*
 * Adds to the source fixture what tests of failing and resumed transfers need. The filter reports
 * to a graph that stores each error abort together with whether the end of stream had already
 * reached the pin, and Aborts later checks that order. The other helpers stall the first sample,
 * pick out range requests and read progress, length and error text from the filter.
 */
#include "support/transfer_fixture.h"

#include <chrono>
#include <thread>

namespace test_support {

HRESULT STDMETHODCALLTYPE OrderedEventGraph::Notify(LONG code, LONG_PTR param1, LONG_PTR param2) {
  if (code == EC_ERRORABORT) {
    // Looked up at the moment of the event, through a pointer to the pin pointer, so the pin
    // current at that time is asked. With no pin the abort counts as coming before the end.
    bool ended = *pin_ != nullptr && (*pin_)->EndOfStreamCount() > 0;
    std::lock_guard<std::mutex> hold(mutex_);
    aborts_.emplace_back(static_cast<HRESULT>(param1), ended);
  }
  return ScriptedGraph::Notify(code, param1, param2);
}

std::vector<std::pair<HRESULT, bool>> OrderedEventGraph::Aborts() {
  std::lock_guard<std::mutex> hold(mutex_);
  return aborts_;
}

HRESULT STDMETHODCALLTYPE HoldingPin::Receive(IMediaSample* sample) {
  // exchange returns the previous value: false on the first call, which sleeps, and true on later
  // ones, which pass straight through. The sleep blocks the delivering thread, so the sender is
  // held up too.
  if (!held_.exchange(true)) std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms_));
  return CapturePin::Receive(sample);
}

// Call it after SetUp and before Connect, because the pin it replaces must not be connected yet.
void TransferFixture::HoldFirstSample(int hold_ms) {
  capture_->Release();
  capture_ = new HoldingPin(hold_ms);
}

void TransferFixture::SetUp() {
  SourceFixture::SetUp();
  // A failed ASSERT in the base SetUp returns only from there, and filter_ may still be null.
  if (HasFatalFailure()) return;
  // Joining again replaces the graph set by the base SetUp, so later events go to events_.
  ASSERT_EQ(filter_->JoinFilterGraph(&events_, WSTR("source")), S_OK);
}

void TransferFixture::RunToEnd(const std::string& url, int bound_ms) {
  ASSERT_EQ(Load(url), S_OK);
  ASSERT_EQ(Connect(), S_OK);
  ASSERT_EQ(Run(), S_OK);
  EXPECT_TRUE(capture_->WaitForEndOfStream(bound_ms)) << "no end of stream";
  EXPECT_EQ(Stop(), S_OK);
  // Counted after Stop, so a second end of stream sent while stopping is caught as well.
  EXPECT_EQ(capture_->EndOfStreamCount(), 1);
}

std::vector<HRESULT> TransferFixture::Aborts() {
  std::vector<HRESULT> codes;
  for (const auto& abort : events_.Aborts()) {
    // An abort stored as (code, false) fails the test here, yet its code is still returned for
    // comparison.
    EXPECT_TRUE(abort.second) << "EC_ERRORABORT before the end of stream";
    codes.push_back(abort.first);
  }
  return codes;
}

std::vector<RecordedRequest> TransferFixture::Resumes(const std::string& path) {
  std::vector<RecordedRequest> found;
  for (const RecordedRequest& request : server_.RequestsFor(path)) {
    // A request without a Range header, such as a plain first one, is left out.
    if (request.HasHeader("Range")) found.push_back(request);
  }
  return found;
}

void TransferFixture::Progress(LONGLONG* total, LONGLONG* current) {
  IAMOpenProgress* progress = nullptr;
  ASSERT_EQ(filter_->QueryInterface(IID_IAMOpenProgress, reinterpret_cast<void**>(&progress)), S_OK);
  EXPECT_EQ(progress->QueryProgress(total, current), S_OK);
  progress->Release();
}

HRESULT TransferFixture::AbortOperation() {
  IAMOpenProgress* progress = nullptr;
  EXPECT_EQ(filter_->QueryInterface(IID_IAMOpenProgress, reinterpret_cast<void**>(&progress)), S_OK);
  if (progress == nullptr) return E_NOINTERFACE;
  HRESULT hr = progress->AbortOperation();
  progress->Release();
  return hr;
}

ULONG TransferFixture::TotalLength() {
  ULONG length = 0xFFFFFFFFu;
  EXPECT_EQ(info_->GetTotalLength(&length), S_OK);
  return length;
}

std::string TransferFixture::ErrorDescription() {
  ISupportErrorInfo* support = nullptr;
  EXPECT_EQ(filter_->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)), S_OK);
  if (support == nullptr) return "";
  EXPECT_EQ(support->InterfaceSupportsErrorInfo(IID_IFileSourceFilter), S_OK);
  support->Release();
  IErrorInfo* error = nullptr;
  // The error object belongs to the calling thread and is cleared by this call, so ask once, on
  // the thread where the load failed.
  EXPECT_EQ(GetErrorInfo(0, &error), S_OK);
  if (error == nullptr) return "";
  BSTR description = nullptr;
  EXPECT_EQ(error->GetDescription(&description), S_OK);
  std::string text = Narrow(description);
  SysFreeString(description);
  error->Release();
  return text;
}

}  // namespace test_support
