// Modules of the process: handles are load addresses, found through the dynamic loader.
#include <dlfcn.h>
#include <link.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "loaded_libraries.h"
#include "platform/com.h"
#include "platform/kernel.h"

namespace {

std::string Narrow(LPCWSTR text) {
  std::string out;
  for (; *text != 0; ++text) out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
  return out;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string BaseName(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The load address of the module that holds the given address, or null.
HMODULE ModuleOfAddress(const void* address) {
  Dl_info info{};
  return dladdr(address, &info) != 0 ? info.dli_fbase : nullptr;
}

// The load address of a loaded object: where its first segment is mapped, as dladdr
// reports it in dli_fbase.
ElfW(Addr) LoadAddress(const dl_phdr_info* info) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    if (info->dlpi_phdr[i].p_type == PT_LOAD) {
      auto page = static_cast<ElfW(Addr)>(sysconf(_SC_PAGESIZE));
      return info->dlpi_addr + (info->dlpi_phdr[i].p_vaddr & ~(page - 1));
    }
  }
  return 0;
}

struct ModuleSearch {
  // Looked for: a load address, or a lower-case file name, or the main program.
  HMODULE module = nullptr;
  std::string name;
  bool main_program = false;
  // Found:
  bool found = false;
  HMODULE found_module = nullptr;
  std::string path;  // empty for the main program
};

int Visit(dl_phdr_info* info, size_t, void* raw) {
  auto* search = static_cast<ModuleSearch*>(raw);
  const char* object_name = info->dlpi_name != nullptr ? info->dlpi_name : "";
  bool match;
  if (search->main_program) {
    match = true;  // the first object listed is the program itself
  } else if (!search->name.empty()) {
    match = object_name[0] != 0 && Lower(BaseName(object_name)) == search->name;
  } else {
    match = LoadAddress(info) == reinterpret_cast<ElfW(Addr)>(search->module);
  }
  if (!match) return 0;
  search->found = true;
  search->found_module = reinterpret_cast<HMODULE>(LoadAddress(info));
  search->path = object_name;
  return 1;
}

ModuleSearch Find(ModuleSearch search) {
  dl_iterate_phdr(Visit, &search);
  return search;
}

// The real path of the main program.
std::string ProgramPath() {
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  buffer[n] = 0;
  return buffer;
}

}  // namespace

HMODULE GetModuleHandleW(LPCWSTR name) {
  ModuleSearch search;
  if (name == nullptr) {
    search.main_program = true;
  } else {
    search.name = Lower(Narrow(name));
    // The COM runtime of this platform stands in for the system's ole32.dll.
    if (search.name == "ole32.dll" || search.name == "ole32") {
      return ModuleOfAddress(reinterpret_cast<void*>(&CoInitializeEx));
    }
  }
  ModuleSearch found = Find(search);
  if (!found.found) SetLastError(ERROR_MOD_NOT_FOUND);
  return found.found_module;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  if (module == nullptr || name == nullptr) return nullptr;
  // The loader looks through the module's dependencies too: only the module's own
  // symbols are its exports.
  auto own = [module](void* symbol) { return symbol != nullptr && ModuleOfAddress(symbol) == module; };
  void* symbol = nullptr;
  if (void* loaded = platform::loader::LoadedHandle(module)) {
    // A library loaded by LoadLibraryW: its handle is at hand.
    symbol = dlsym(loaded, name);
  } else if (void* global = dlsym(RTLD_DEFAULT, name); own(global)) {
    // A symbol of the program or of a library it was linked with, found in the global
    // scope: asking the loader for a handle of the module would cost far more.
    symbol = global;
  } else {
    ModuleSearch search;
    search.module = module;
    ModuleSearch found = Find(search);
    if (!found.found) return nullptr;
    void* handle = dlopen(found.path.empty() ? nullptr : found.path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) return nullptr;
    symbol = dlsym(handle, name);
    dlclose(handle);
  }
  if (!own(symbol)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  std::string path;
  ModuleSearch search;
  if (module == nullptr) {
    search.main_program = true;
  } else {
    search.module = module;
  }
  ModuleSearch found = Find(search);
  if (!found.found) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  path = found.path.empty() ? ProgramPath() : found.path;
  if (size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() >= size) {
    std::memcpy(buffer, path.data(), size - 1);
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}

BOOL DisableThreadLibraryCalls(HMODULE) { return TRUE; }
