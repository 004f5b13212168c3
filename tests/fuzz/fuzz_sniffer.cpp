// libFuzzer entry point; the target itself is shared with the corpus replay test.
#include "sniffer_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz_target::SniffOne(data, size);
}
