// The framework's memory allocator as the allocator contract's cases see it
// (support/allocator_contract.h): made by MemoryAllocator::Create, with no minimum
// count, and counted in the module's ActiveObjectCount, which the cases read.
#pragma once

#include "framework/com_object.h"
#include "framework/memory_allocator.h"
#include "support/allocator_contract.h"

namespace memory_allocator_test {

inline HRESULT CreateAllocator(IMemAllocator** allocator) { return MemoryAllocator::Create(allocator); }
inline LONG LiveObjects() { return ActiveObjectCount; }

// Nothing to set up around it: it is the module's own code, not a class of the platform.
inline const allocator_contract::AllocatorKind kFrameworkAllocator = {"Framework", &CreateAllocator, nullptr,
                                                                      nullptr, &LiveObjects};

}  // namespace memory_allocator_test
