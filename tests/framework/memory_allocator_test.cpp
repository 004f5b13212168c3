// The framework's memory allocator and its samples, on one thread: the allocator
// contract's cases (support/allocator_contract_cases.h), and what only this allocator
// does.
#include "framework/memory_allocator.h"

#include <gtest/gtest.h>

#include <string>

#include "memory_allocator_fixture.h"
#include "support/allocator_contract_cases.h"

INSTANTIATE_ALLOCATOR_CONTRACT(memory_allocator_test::kFrameworkAllocator);

namespace {

using memory_allocator_test::LiveObjects;

// Only this allocator takes a minimum count at creation (a sink that holds samples for a
// while offers one, so that the source still has buffers to fill); the platform's class
// is made with no arguments.
struct MinimumCase {
  const char* name;
  LONG minimum_buffers;  // the allocator is created with this minimum count
  ALLOCATOR_PROPERTIES request;
  HRESULT result;
  ALLOCATOR_PROPERTIES granted;  // when result is S_OK
};

class MinimumCountTest : public ::testing::TestWithParam<MinimumCase> {};

TEST_P(MinimumCountTest, GrantsAtLeastTheMinimumAndStillRefusesBadRequests) {
  const MinimumCase& c = GetParam();
  const LONG live_before = LiveObjects();
  IMemAllocator* allocator = nullptr;
  ASSERT_EQ(MemoryAllocator::Create(&allocator, c.minimum_buffers), S_OK);
  allocator_contract::ExpectGrantOrRefusal(allocator, c.request, c.result, c.granted);
  EXPECT_EQ(allocator->Release(), 0u);
  EXPECT_EQ(LiveObjects(), live_before);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, MinimumCountTest,
    ::testing::Values(MinimumCase{"MinimumRaisesTheCount", 64, {8, 8192, 1, 0}, S_OK, {64, 8192, 1, 0}},
                      MinimumCase{"MinimumBelowTheRequestKeepsIt", 4, {8, 8192, 1, 0}, S_OK, {8, 8192, 1, 0}},
                      MinimumCase{"MinimumForAZeroCount", 3, {0, 0, 1, 0}, S_OK, {3, 1, 1, 0}},
                      MinimumCase{"MinimumStillRefusesANegativeCount", 64, {-1, 10, 1, 0}, E_INVALIDARG, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
