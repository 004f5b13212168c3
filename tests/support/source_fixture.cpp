/*
 * Drives one source filter by hand through the calls a filter graph would make: load, connect,
 * run, stop. SetUp obtains all the interfaces and the capture pin that the later methods use
 * without checking them. Data flows from the test server through the filter's output pin into the
 * capture pin, whose end of stream tells Fetch that the transfer is over.
 */
#include "support/source_fixture.h"

namespace test_support {

void SourceFixture::SetUp() {
  ASSERT_TRUE(server_.Ok());
  ASSERT_EQ(NewSourceFilter(IID_IBaseFilter, reinterpret_cast<void**>(&filter_)), S_OK);
  ASSERT_EQ(filter_->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&file_source_)), S_OK);
  ASSERT_EQ(filter_->QueryInterface(IID_IInternetSourceInfo, reinterpret_cast<void**>(&info_)), S_OK);
  ASSERT_EQ(filter_->FindPin(WSTR("1"), &output_), S_OK);
  ASSERT_EQ(filter_->JoinFilterGraph(&graph_, WSTR("source")), S_OK);
  capture_ = new CapturePin;
}

void SourceFixture::TearDown() {
  ReleaseFilter();
  if (capture_ != nullptr) capture_->Release();
  server_.Stop();
}

void SourceFixture::ReleaseFilter() {
  if (filter_ == nullptr) return;
  // As a graph does: both sides of the connection let go before the filter goes.
  filter_->Stop();
  output_->Disconnect();
  capture_->Disconnect();
  output_->Release();
  info_->Release();
  file_source_->Release();
  filter_->Release();
  // A null filter_ marks the release as done, so TearDown does nothing more here when a test has
  // already called this itself.
  filter_ = nullptr;
}

HRESULT SourceFixture::Load(const std::string& url) {
  std::u16string wide = Wide(url);
  return file_source_->Load(wide.c_str(), nullptr);
}

HRESULT SourceFixture::Connect() { return output_->Connect(capture_->Pin(), nullptr); }

// A failed ASSERT leaves only this function, so the calling test goes on unless it checks
// HasFatalFailure. The wait uses EXPECT, so that the filter is still stopped after a timeout.
void SourceFixture::Fetch(const std::string& url) {
  ASSERT_EQ(Load(url), S_OK);
  ASSERT_EQ(Connect(), S_OK);
  ASSERT_EQ(Run(), S_OK);
  EXPECT_TRUE(capture_->WaitForEndOfStream(20000)) << "no end of stream";
  EXPECT_EQ(Stop(), S_OK);
}

std::string SourceFixture::ContentType() {
  LPWSTR text = nullptr;
  if (info_->GetContentType(&text) != S_OK) return "";
  std::string out = Narrow(text);
  CoTaskMemFree(text);
  return out;
}

LONG SourceFixture::HeaderLength() {
  LONG length = -1;
  EXPECT_EQ(info_->GetHeaderLength(&length), S_OK);
  return length;
}

LONGLONG SourceFixture::BytesReceived() {
  LONGLONG current = -1;
  IAMOpenProgress* progress = nullptr;
  EXPECT_EQ(filter_->QueryInterface(IID_IAMOpenProgress, reinterpret_cast<void**>(&progress)), S_OK);
  EXPECT_EQ(progress->QueryProgress(nullptr, &current), S_OK);
  progress->Release();
  return current;
}

}  // namespace test_support
