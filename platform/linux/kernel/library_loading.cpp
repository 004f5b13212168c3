// Loading and unloading modules by path, on the dynamic loader. A module's handle is
// its load address (as for GetModuleHandleW); the loader's own handles are kept here,
// one per use, so that FreeLibrary can give back exactly one.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "loaded_libraries.h"
#include "platform/kernel.h"

namespace {

std::mutex& LoadedLock() {
  static std::mutex lock;
  return lock;
}

// The loader's handles by module handle, one entry per LoadLibraryW not yet freed.
std::map<HMODULE, std::vector<void*>>& Loaded() {
  static std::map<HMODULE, std::vector<void*>> loaded;
  return loaded;
}

struct AddressSearch {
  ElfW(Addr) base = 0;  // the object's load bias, from its link map
  HMODULE module = nullptr;
};

// The handle of the object with the given load bias: where its first segment is mapped.
int FindByBias(dl_phdr_info* info, size_t, void* raw) {
  auto* search = static_cast<AddressSearch*>(raw);
  if (info->dlpi_addr != search->base) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    if (info->dlpi_phdr[i].p_type == PT_LOAD) {
      auto page = static_cast<ElfW(Addr)>(sysconf(_SC_PAGESIZE));
      search->module =
          reinterpret_cast<HMODULE>(info->dlpi_addr + (info->dlpi_phdr[i].p_vaddr & ~(page - 1)));
      return 1;
    }
  }
  return 0;
}

std::string Utf8(LPCWSTR text) {
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], bytes, nullptr, nullptr);
  out.resize(static_cast<size_t>(bytes) - 1);
  return out;
}

}  // namespace

void* platform::loader::LoadedHandle(HMODULE module) {
  std::lock_guard<std::mutex> hold(LoadedLock());
  auto found = Loaded().find(module);
  return found == Loaded().end() || found->second.empty() ? nullptr : found->second.back();
}

HMODULE LoadLibraryW(LPCWSTR file_name) {
  if (file_name == nullptr || file_name[0] == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string path = Utf8(file_name);
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // The loader does not say why in a code; a missing file is by far the usual reason.
    SetLastError(access(path.c_str(), F_OK) == 0 ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  link_map* map = nullptr;
  AddressSearch search;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr) {
    search.base = map->l_addr;
    dl_iterate_phdr(FindByBias, &search);
  }
  if (search.module == nullptr) {
    dlclose(handle);
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::lock_guard<std::mutex> hold(LoadedLock());
  Loaded()[search.module].push_back(handle);
  return search.module;
}

BOOL FreeLibrary(HMODULE module) {
  void* handle = nullptr;
  {
    std::lock_guard<std::mutex> hold(LoadedLock());
    auto found = Loaded().find(module);
    if (found == Loaded().end() || found->second.empty()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    handle = found->second.back();
    found->second.pop_back();
    if (found->second.empty()) Loaded().erase(found);
  }
  return dlclose(handle) == 0 ? TRUE : FALSE;
}
