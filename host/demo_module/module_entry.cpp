// The demo module's one export: its table of calls.
#include "module_parts.h"

namespace {

const DemoModuleCalls kCalls = {kDemoModuleVersion, &CreateMhdServer, &CheckWithVorbisfile};

}  // namespace

extern "C" __attribute__((visibility("default"))) const DemoModuleCalls* InetsrcDemoModule() {
  return &kCalls;
}
