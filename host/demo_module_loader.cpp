// Finding and loading the demo module, once per process.
#include <filesystem>
#include <mutex>
#include <system_error>

#include "demo_module.h"
#include "filter_library.h"
#include "platform/platform.h"
#include "text.h"

namespace {

struct Loaded {
  const DemoModuleCalls* calls = nullptr;  // the module's table, or null
  std::string error;                       // why there is none
};

Loaded Load() {
  Loaded loaded;
  const std::string name = INETSRC_DEMO_MODULE_FILE_NAME;
  const std::filesystem::path beside = std::filesystem::u8path(ExecutableDirectory());
  // Installed, the module has a folder of its own below the filter library's (the
  // package that ships it).
  const std::filesystem::path installed = (beside / "../lib/inetsource/demo/").lexically_normal();
  std::string path;
  for (const std::filesystem::path& dir : {beside, installed}) {
    std::error_code error;
    if (std::filesystem::is_regular_file(dir / name, error)) {
      path = (dir / name).lexically_normal().u8string();
      break;
    }
  }
  if (path.empty()) {
    loaded.error =
        "its module " + name + " is in neither " + beside.u8string() + " nor " + installed.u8string();
    return loaded;
  }
  // Kept loaded to the end of the process: its server and code are in use until then.
  HMODULE module = LoadLibraryW(Widen(path).c_str());
  if (module == nullptr) {
    loaded.error = "cannot load " + path + ": " + ErrorText(HRESULT_FROM_WIN32(GetLastError()));
    return loaded;
  }
  // Through the generic function type, which converts to any other without a warning.
  auto entry = reinterpret_cast<DemoModuleEntry>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, kDemoModuleEntry)));
  const DemoModuleCalls* calls = entry != nullptr ? entry() : nullptr;
  if (calls == nullptr || calls->version != kDemoModuleVersion) {
    loaded.error = path + " is not the demo module of this build";
    return loaded;
  }
  loaded.calls = calls;
  return loaded;
}

}  // namespace

const DemoModuleCalls* DemoModule(std::string* error) {
  static std::once_flag once;
  static Loaded loaded;
  std::call_once(once, [] { loaded = Load(); });
  if (loaded.calls == nullptr && error != nullptr) *error = loaded.error;
  return loaded.calls;
}
