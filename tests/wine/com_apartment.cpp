// The unit tests create platform objects (the memory allocator) with CoCreateInstance,
// which on Windows needs COM on the calling thread: the test program's main thread
// joins the multithreaded apartment before any test runs.
#include "platform/platform.h"

namespace {

struct MultithreadedApartment {
  MultithreadedApartment() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  ~MultithreadedApartment() { CoUninitialize(); }
} apartment;

}  // namespace
