#include "filter_library.h"

#include <filesystem>
#include <system_error>

#include "text.h"

std::string ExecutableDirectory() {
  char path[4096];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  if (length == 0 || length >= sizeof path) return {};
  std::string full(path, length);
  size_t slash = full.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : full.substr(0, slash + 1);
}

namespace {

using EntryPoint = HRESULT(STDAPICALLTYPE*)();

}  // namespace

std::vector<std::string> FilterLibraryCandidates() {
  const std::string dir = ExecutableDirectory();
  const std::string name = INETSRC_LIBRARY_FILE_NAME;
  return {dir + name, dir + "../server/" + name, dir + "../lib/inetsource/" + name};
}

std::string FindFilterLibrary() {
  for (const std::string& candidate : FilterLibraryCandidates()) {
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) {
      return std::filesystem::path(candidate).lexically_normal().string();
    }
  }
  return {};
}

HRESULT CallLibraryEntry(const std::string& library, const char* entry, std::string* error) {
  // The library registers the path it was loaded from: it must not depend on the
  // current directory.
  // The path is UTF-8, as every path the host holds (std::filesystem would take a narrow
  // string in the ANSI code page on Windows).
  std::error_code failure;
  std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::u8path(library), failure);
  std::string path = failure ? library : absolute.lexically_normal().u8string();
  if (!std::filesystem::is_regular_file(std::filesystem::u8path(path), failure)) {
    *error = "no such library: " + path;
    return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
  }
  HMODULE module = LoadLibraryW(Widen(path).c_str());
  if (module == nullptr) {
    DWORD code = GetLastError();
    *error =
        "cannot load " + path + ": " + ErrorText(HRESULT_FROM_WIN32(code != 0 ? code : ERROR_MOD_NOT_FOUND));
    return HRESULT_FROM_WIN32(code != 0 ? code : ERROR_MOD_NOT_FOUND);
  }
  // Through the generic function type, which converts to any other without a warning.
  auto function = reinterpret_cast<EntryPoint>(reinterpret_cast<void (*)()>(GetProcAddress(module, entry)));
  if (function == nullptr) {
    FreeLibrary(module);
    *error = path + " has no " + entry + ": not a filter library";
    return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  }
  HRESULT hr = function();
  FreeLibrary(module);
  if (FAILED(hr)) *error = std::string(entry) + " of " + path + " failed: " + ErrorText(hr);
  return hr;
}
