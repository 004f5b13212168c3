// The media runtime's memory allocator as the allocator contract's cases see it
// (support/allocator_contract.h): an instance of CLSID_MemoryAllocator, made through
// CoCreateInstance in an apartment that each case enters and leaves. The runtime keeps
// no count of its objects that a test could read: an allocator left alive is seen by
// the leak checker of the sanitizer build alone.
#pragma once

#include "platform/com.h"
#include "platform/dshow.h"
#include "support/allocator_contract.h"

namespace media_allocator_test {

inline HRESULT CreateAllocator(IMemAllocator** allocator) {
  return CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                          reinterpret_cast<void**>(allocator));
}
inline void EnterApartment() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
inline void LeaveApartment() { CoUninitialize(); }

inline const allocator_contract::AllocatorKind kPlatformAllocator = {
    "Platform", &CreateAllocator, &EnterApartment, &LeaveApartment, nullptr};

}  // namespace media_allocator_test
