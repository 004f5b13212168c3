// libFuzzer entry point; the target itself is shared with the corpus replay test.
#include "body_head_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz_target::ReadHeadsOne(data, size);
}
