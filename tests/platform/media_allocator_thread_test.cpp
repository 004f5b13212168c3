// The media runtime's memory allocator (CLSID_MemoryAllocator) across threads: the
// allocator contract's threading cases (support/allocator_thread_contract_cases.h).
#include <gtest/gtest.h>

#include "media_allocator_fixture.h"
#include "support/allocator_thread_contract_cases.h"

INSTANTIATE_ALLOCATOR_THREAD_CONTRACT(media_allocator_test::kPlatformAllocator);
