#include "filter_library.h"

#include <filesystem>
#include <system_error>

#include "inetsource/inetsource.h"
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
using GetClassObjectEntry = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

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

namespace {

// Loads the library by its absolute path (the library registers the path it was loaded
// from: it must not depend on the current directory); null with the reason.
HMODULE LoadFilterLibrary(const std::string& library, std::string* path, HRESULT* hr, std::string* error) {
  // The path is UTF-8, as every path the host holds (std::filesystem would take a narrow
  // string in the ANSI code page on Windows).
  std::error_code failure;
  std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::u8path(library), failure);
  *path = failure ? library : absolute.lexically_normal().u8string();
  if (!std::filesystem::is_regular_file(std::filesystem::u8path(*path), failure)) {
    *error = "no such library: " + *path;
    *hr = HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  HMODULE module = LoadLibraryW(Widen(*path).c_str());
  if (module == nullptr) {
    DWORD code = GetLastError();
    *hr = HRESULT_FROM_WIN32(code != 0 ? code : ERROR_MOD_NOT_FOUND);
    *error = "cannot load " + *path + ": " + ErrorText(*hr);
  }
  return module;
}

}  // namespace

HRESULT CallLibraryEntry(const std::string& library, const char* entry, std::string* error) {
  std::string path;
  HRESULT hr = S_OK;
  HMODULE module = LoadFilterLibrary(library, &path, &hr, error);
  if (module == nullptr) return hr;
  // Through the generic function type, which converts to any other without a warning.
  auto function = reinterpret_cast<EntryPoint>(reinterpret_cast<void (*)()>(GetProcAddress(module, entry)));
  if (function == nullptr) {
    FreeLibrary(module);
    *error = path + " has no " + entry + ": not a filter library";
    return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  }
  hr = function();
  FreeLibrary(module);
  if (FAILED(hr)) *error = std::string(entry) + " of " + path + " failed: " + ErrorText(hr);
  return hr;
}

HRESULT CreateFilterFromLibrary(const std::string& library, REFIID iid, void** object, std::string* error) {
  *object = nullptr;
  std::string path;
  HRESULT hr = S_OK;
  HMODULE module = LoadFilterLibrary(library, &path, &hr, error);
  if (module == nullptr) return hr;
  auto get_class_object = reinterpret_cast<GetClassObjectEntry>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, "DllGetClassObject")));
  if (get_class_object == nullptr) {
    FreeLibrary(module);
    *error = path + " has no DllGetClassObject: not a filter library";
    return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  }
  IClassFactory* factory = nullptr;
  hr = get_class_object(CLSID_InternetSourceFilter, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (SUCCEEDED(hr)) {
    hr = factory->CreateInstance(nullptr, iid, object);
    factory->Release();
  }
  if (FAILED(hr)) *error = "cannot create the internet source filter from " + path + ": " + ErrorText(hr);
  return hr;  // the library stays loaded, whatever the outcome: no one unloads it but the process
}
