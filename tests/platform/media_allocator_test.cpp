// The media runtime's memory allocator (CLSID_MemoryAllocator) and its samples, on one
// thread: the allocator contract's cases (support/allocator_contract_cases.h), and what
// only this allocator does.
#include <gtest/gtest.h>

#include "media_allocator_fixture.h"
#include "platform/com.h"
#include "platform/dshow.h"
#include "support/allocator_contract_cases.h"

INSTANTIATE_ALLOCATOR_CONTRACT(media_allocator_test::kPlatformAllocator);

namespace {

// Only this allocator is a class that CoCreateInstance makes, which can be asked for
// aggregation or for an interface it lacks; the framework's is made by a function that
// takes neither.
class MediaAllocatorClassTest : public allocator_contract::AllocatorSession {
 protected:
  const allocator_contract::AllocatorKind& Kind() const override {
    return media_allocator_test::kPlatformAllocator;
  }
};

TEST_F(MediaAllocatorClassTest, CreationRefusesAggregationAndUnknownInterfaces) {
  IUnknown* object = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(CoCreateInstance(CLSID_MemoryAllocator, allocator_, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&object)),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  object = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IPin,
                             reinterpret_cast<void**>(&object)),
            E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
}

}  // namespace
