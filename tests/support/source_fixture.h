// A fixture that drives the internet source filter without a graph manager: it creates
// the filter, loads a URL from the test server, connects its pin to a capture pin and
// runs it, the way a filter graph would.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "framework/com_object.h"
#include "source/internet_source_filter.h"
#include "support/capture_pin.h"
#include "support/http_test_server.h"
#include "support/new_source_filter.h"
#include "support/scripted_graph.h"
#include "support/wide_text.h"

namespace test_support {

class SourceFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // IFileSourceFilter::Load with the given URL.
  HRESULT Load(const std::string& url);
  // Connects the filter's output pin to the capture pin with no media type.
  HRESULT Connect();
  HRESULT Run() { return filter_->Run(0); }
  HRESULT Stop() { return filter_->Stop(); }
  // Load, connect, run, wait for end-of-stream (or fail after 20 s), stop.
  void Fetch(const std::string& url);
  // The sniffed content type, or "" when GetContentType answers E_FAIL.
  std::string ContentType();
  LONG HeaderLength();
  LONGLONG BytesReceived();
  // Releases the filter now (the fixture's reference).
  void ReleaseFilter();

  HttpTestServer server_;
  IBaseFilter* filter_ = nullptr;              // the fixture's reference
  IFileSourceFilter* file_source_ = nullptr;   // same object, one more reference
  IInternetSourceInfo* info_ = nullptr;        // same object, one more reference
  IPin* output_ = nullptr;                     // the filter's pin, one reference (on the filter)
  CapturePin* capture_ = nullptr;              // the downstream pin, the fixture's reference
  ScriptedGraph graph_{Lifetime::kTestOwned};  // receives the filter's events
};

}  // namespace test_support
