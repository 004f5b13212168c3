// The media runtime's File Writer in a graph: samples written at the byte positions
// their times give, the completion it reports, and what it answers when it cannot write.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media_graph_fixture.h"
#include "platform/platform.h"
#include "support/registry_fixture.h"

namespace {

using media_fakes::FakeFilter;

// One sample: its bytes and its start time in bytes (-1: no time set).
struct Block {
  std::string bytes;
  LONGLONG start;
};

class FileWriterTest : public media_fakes::GraphFixture {
 protected:
  // Builds the chain from the outside in: the writer, its file name interface and input pin, then
  // the graph, the source and the allocator. Nothing is connected and no file is named yet; each
  // test does that itself, because the order and the failures are what it checks.
  void SetUp() override {
    GraphFixture::SetUp();
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     reinterpret_cast<void**>(&writer_)));
    ASSERT_EQ(S_OK, writer_->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink_filter_)));
    ASSERT_EQ(S_OK, writer_->FindPin(WSTR("in"), &in_));
    ASSERT_EQ(S_OK, in_->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input_)));
    ASSERT_EQ(S_OK, graph_->AddFilter(writer_, WSTR("File Writer")));
    source_ = Add("source", 0, 1);
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                     reinterpret_cast<void**>(&allocator_)));
    // Four buffers of 64 bytes, alignment 1, no prefix. Deliver copies without checking the size,
    // so a block must not exceed 64 bytes.
    ALLOCATOR_PROPERTIES want = {4, 64, 1, 0}, got = {};
    ASSERT_EQ(S_OK, allocator_->SetProperties(&want, &got));
    // GetBuffer fails on an allocator that is not committed.
    ASSERT_EQ(S_OK, allocator_->Commit());
    path_ = registry_.folder() + "/out.bin";
  }
  // Stops the graph before anything is taken apart. The fixture's own references go next, and the
  // base class comes last because graph_ and control_ are still needed until then.
  void TearDown() override {
    control_->Stop();
    allocator_->Decommit();
    for (IUnknown* object : std::vector<IUnknown*>{allocator_, input_, in_, sink_filter_}) object->Release();
    graph_->RemoveFilter(writer_);
    writer_->Release();
    GraphFixture::TearDown();
  }

  // Only the major type is filled in. It decides how the writer treats sample times: as byte
  // positions for MEDIATYPE_Stream, not at all for MEDIATYPE_Audio in the cases below.
  HRESULT Connect(REFGUID major) {
    AM_MEDIA_TYPE type{};
    type.majortype = major;
    return graph_->ConnectDirect(source_->pin(0), in_, &type);
  }
  HRESULT SetFile(const std::string& path) {
    // Widens byte by byte, which is right for ASCII paths only.
    std::u16string wide(path.begin(), path.end());
    return sink_filter_->SetFileName(wide.c_str(), nullptr);
  }
  // Plays the upstream filter by handing one sample straight to the input pin. The result is that
  // of Receive, or of GetBuffer if no sample could be had.
  HRESULT Deliver(const Block& block) {
    IMediaSample* sample = nullptr;
    HRESULT hr = allocator_->GetBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::copy(block.bytes.begin(), block.bytes.end(), data);
    sample->SetActualDataLength(static_cast<LONG>(block.bytes.size()));
    if (block.start >= 0) {
      // The end is the start plus the size: "defg" at 3 covers 3 to 7.
      REFERENCE_TIME start = block.start, end = block.start + static_cast<LONGLONG>(block.bytes.size());
      sample->SetTime(&start, &end);
    }
    hr = input_->Receive(sample);
    // Gives the buffer back to the pool of four; without this a later GetBuffer would wait for a
    // free one.
    sample->Release();
    return hr;
  }
  // Reads the file in binary, so zeros survive; a file that cannot be opened reads as empty.
  std::string Written() const {
    std::ifstream file(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

  TempRegistry registry_;                   // a registry and a folder of the test's own
  IBaseFilter* writer_ = nullptr;           // the File Writer
  IFileSinkFilter* sink_filter_ = nullptr;  // its file name
  IPin* in_ = nullptr;                      // its input pin
  IMemInputPin* input_ = nullptr;           // the same, for samples
  FakeFilter* source_ = nullptr;            // what it is connected to
  IMemAllocator* allocator_ = nullptr;      // where the samples come from
  std::string path_;                        // the file written
};

TEST_F(FileWriterTest, SamplesLandAtTheirPositionsAndEndOfStreamCompletesTheGraph) {
  struct Case {
    const char* name;
    GUID major;
    std::vector<Block> blocks;
    std::string file;  // what the file holds afterwards
  };
  const Case cases[] = {
      {"in order", MEDIATYPE_Stream, {{"abc", 0}, {"defg", 3}}, "abcdefg"},
      {"out of order", MEDIATYPE_Stream, {{"defg", 3}, {"abc", 0}}, "abcdefg"},
      {"without times they follow each other", MEDIATYPE_Stream, {{"ab", -1}, {"cd", -1}}, "abcd"},
      {"a gap stays zeros", MEDIATYPE_Stream, {{"z", 4}}, std::string(4, '\0') + "z"},
      {"another type is appended", MEDIATYPE_Audio, {{"xy", 100}, {"z", 0}}, "xyz"},
  };
  // Longer than any expected result, so a writer that did not empty the file would leave a tail.
  // Later cases find the previous case's file: the gap case must show zeros where "abcd" stood.
  std::ofstream(path_) << "an older and longer file that must not show through";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(S_OK, Connect(c.major));
    ASSERT_EQ(S_OK, SetFile(path_));
    ASSERT_EQ(S_OK, control_->Run());
    for (const Block& block : c.blocks) ASSERT_EQ(S_OK, Deliver(block));
    ASSERT_EQ(S_OK, in_->EndOfStream());
    LONG code = 0;
    EXPECT_EQ(S_OK, events_->WaitForCompletion(5000, &code));
    EXPECT_EQ(code, EC_COMPLETE);
    // After the end, samples are refused until the next stream.
    EXPECT_EQ(VFW_E_SAMPLE_REJECTED_EOS, Deliver({"late", 0}));
    ASSERT_EQ(S_OK, control_->Stop());
    EXPECT_EQ(Written(), c.file);
    // Disconnect breaks only the pin it is given, so both ends are undone before the next case
    // connects with its own type.
    ASSERT_EQ(S_OK, graph_->Disconnect(in_));
    graph_->Disconnect(source_->pin(0));
  }
}

TEST_F(FileWriterTest, WhatItCannotDoIsRefusedWithTheReason) {
  ASSERT_EQ(S_OK, Connect(MEDIATYPE_Stream));
  EXPECT_EQ(E_UNEXPECTED, control_->Pause()) << "no file named";
  ASSERT_EQ(S_OK, control_->Stop());
  EXPECT_EQ(E_POINTER, sink_filter_->SetFileName(nullptr, nullptr));
  EXPECT_EQ(E_INVALIDARG, sink_filter_->SetFileName(WSTR(""), nullptr));
  // Naming a file in a folder that does not exist succeeds; the error appears only when the graph
  // leaves the stopped state.
  ASSERT_EQ(S_OK, SetFile(registry_.folder() + "/missing/out.bin"));
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), control_->Pause());
  ASSERT_EQ(S_OK, control_->Stop());
  // The allocator is still committed, so the refusal comes from Receive and not from GetBuffer.
  EXPECT_EQ(VFW_E_WRONG_STATE, Deliver({"x", 0})) << "stopped";
  // A full disk fails the sample that did not fit.
  ASSERT_EQ(S_OK, SetFile("/dev/full"));
  // /dev/full opens normally and fails on writing, so Run succeeds and the first sample meets the
  // error.
  ASSERT_EQ(S_OK, control_->Run());
  EXPECT_EQ(HRESULT_FROM_WIN32(112), Deliver({"x", 0}));  // ERROR_DISK_FULL
  EXPECT_EQ(VFW_E_NOT_STOPPED, SetFile(path_));
  ASSERT_EQ(S_OK, control_->Stop());

  LPOLESTR name = nullptr;
  ASSERT_EQ(S_OK, sink_filter_->GetCurFile(&name, nullptr));
  // The name refused while running has not replaced the earlier one.
  EXPECT_EQ(std::u16string(name), u"/dev/full");
  // The name was allocated for the caller, who must free it.
  CoTaskMemFree(name);
}

}  // namespace
