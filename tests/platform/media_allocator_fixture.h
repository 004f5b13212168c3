// The memory allocator's tests start from here: a new allocator of the platform's class
// (in an initialised apartment), and the steps most of them begin with.
#pragma once

#include <gtest/gtest.h>

#include "platform/com.h"
#include "platform/dshow.h"

namespace media_allocator_test {

class AllocatorFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                     reinterpret_cast<void**>(&allocator_)));
  }
  void TearDown() override {
    if (allocator_ != nullptr) allocator_->Release();
    CoUninitialize();
  }

  // Sets the properties and commits; the granted properties.
  ALLOCATOR_PROPERTIES Start(LONG buffers, LONG size, LONG align = 1, LONG prefix = 0) {
    ALLOCATOR_PROPERTIES request{buffers, size, align, prefix}, actual{};
    EXPECT_EQ(S_OK, allocator_->SetProperties(&request, &actual));
    EXPECT_EQ(S_OK, allocator_->Commit());
    return actual;
  }

  // A sample, asked for with the given GetBuffer flags (null when none came).
  IMediaSample* Take(DWORD flags = 0) {
    IMediaSample* sample = nullptr;
    EXPECT_EQ(S_OK, allocator_->GetBuffer(&sample, nullptr, nullptr, flags));
    return sample;
  }

  IMemAllocator* allocator_ = nullptr;  // the allocator, the fixture's reference
};

}  // namespace media_allocator_test
