// The framework's memory allocator across threads: the allocator contract's threading
// cases (support/allocator_thread_contract_cases.h). They run on the platform's own
// threads, so the Windows build runs them too: there the waits are on the slim lock's
// condition variable of Win32.
#include <gtest/gtest.h>

#include "memory_allocator_fixture.h"
#include "support/allocator_thread_contract_cases.h"

INSTANTIATE_ALLOCATOR_THREAD_CONTRACT(memory_allocator_test::kFrameworkAllocator);
