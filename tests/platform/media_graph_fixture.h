// The filter graph manager's tests start from here: a new graph with the interfaces a
// host uses, and fake filters the fixture owns (one reference each, which must be the
// last one left at the end).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media_graph_fakes.h"
#include "platform/com.h"
#include "platform/dshow.h"
#include "support/wide_text.h"

namespace media_fakes {

class GraphFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void**>(&graph_)));
    ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control_)));
    ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events_)));
    ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink_)));
  }
  void TearDown() override {
    for (IUnknown* object : std::vector<IUnknown*>{sink_, events_, control_, graph_}) {
      if (object != nullptr) object->Release();
    }
    for (FakeFilter* filter : filters_) {
      EXPECT_EQ(0u, filter->Release()) << "the graph kept a reference";
    }
    CoUninitialize();
  }

  // A new filter owned by the fixture (one reference).
  FakeFilter* Make(const std::string& name, int inputs, int outputs) {
    filters_.push_back(new FakeFilter(&log_, name, inputs, outputs));
    return filters_.back();
  }
  // The same, added to the graph under its name.
  FakeFilter* Add(const std::string& name, int inputs, int outputs) {
    FakeFilter* filter = Make(name, inputs, outputs);
    EXPECT_EQ(S_OK, graph_->AddFilter(filter, test_support::Wide(name).c_str()));
    return filter;
  }

  CallLog log_;                       // what the graph asked of the filters
  std::vector<FakeFilter*> filters_;  // every filter made, with the fixture's reference
  IGraphBuilder* graph_ = nullptr;    // the graph
  IMediaControl* control_ = nullptr;  // its state control
  IMediaEventEx* events_ = nullptr;   // its event queue, as the host reads it
  IMediaEventSink* sink_ = nullptr;   // its event queue, as filters post to it
};

}  // namespace media_fakes
