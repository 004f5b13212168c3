// One internet source filter driven in-process into a DiscardPin: create, Load,
// connect, run, wait for the end, stop, release. Shared by the benchmark drivers.
#pragma once

#include <string>

#include "discard_pin.h"
#include "support/new_source_filter.h"

class FilterSession {
 public:
  FilterSession() {
    test_support::NewSourceFilter(IID_IBaseFilter, reinterpret_cast<void**>(&filter_));
    filter_->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&source_));
    filter_->FindPin(WSTR("1"), &output_);
  }
  ~FilterSession() {
    filter_->Stop();
    output_->Release();
    source_->Release();
    filter_->Release();
  }
  FilterSession(const FilterSession&) = delete;
  FilterSession& operator=(const FilterSession&) = delete;

  bool Load(const std::string& url) {
    std::u16string wide(url.begin(), url.end());
    return SUCCEEDED(source_->Load(wide.c_str(), nullptr));
  }
  bool Connect() { return SUCCEEDED(output_->Connect(&sink_, nullptr)); }
  bool Run() { return SUCCEEDED(filter_->Run(0)); }
  bool ConnectAndRun() { return Connect() && Run(); }
  void Stop() { filter_->Stop(); }
  DiscardPin& sink() { return sink_; }

 private:
  DiscardPin sink_;                      // the downstream pin (declared first: outlives the filter)
  IBaseFilter* filter_ = nullptr;        // the filter
  IFileSourceFilter* source_ = nullptr;  // its Load interface
  IPin* output_ = nullptr;               // its output pin
};
