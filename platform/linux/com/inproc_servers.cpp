#include "com/inproc_servers.h"

#include <dlfcn.h>

#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace {

using GetClassObjectFunction = HRESULT (*)(REFCLSID clsid, REFIID riid, void** ppv);
using CanUnloadFunction = HRESULT (*)();

struct Library {
  std::string path;                  // the file as registered
  void* handle;                      // from dlopen, one reference
  GetClassObjectFunction get_class;  // its DllGetClassObject
  CanUnloadFunction can_unload;      // its DllCanUnloadNow, or null: never unloaded
  int callers;                       // threads inside get_class right now
};

struct Table {
  // Re-entrant: a library's load-time code may itself create objects.
  std::recursive_mutex lock;  // guards libraries and dlopen/dlclose through it
  std::list<Library> libraries;
};

Table& Libraries() {
  static Table* table = new Table();  // never destroyed: lives until the process ends
  return *table;
}

// The registered library path of the class, in UTF-8.
HRESULT ReadServerPath(REFCLSID clsid, std::string* path) {
  WCHAR guid[39];
  StringFromGUID2(clsid, guid, 39);
  std::u16string name = std::u16string(u"CLSID\\") + guid + u"\\InprocServer32";
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, name.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return REGDB_E_CLASSNOTREG;
  }
  std::vector<WCHAR> text;
  DWORD type = REG_NONE;
  LSTATUS status;
  do {  // again if the value grew between the two calls
    DWORD bytes = 0;
    status = RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &bytes);
    if (status != ERROR_SUCCESS) break;
    text.assign(bytes / sizeof(WCHAR) + 1, 0);
    status = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes);
  } while (status == ERROR_MORE_DATA);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || text.empty() || text[0] == 0) {
    return REGDB_E_CLASSNOTREG;
  }
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return REGDB_E_CLASSNOTREG;
  path->assign(static_cast<size_t>(bytes), 0);
  WideCharToMultiByte(CP_UTF8, 0, text.data(), -1, path->data(), bytes, nullptr, nullptr);
  path->resize(static_cast<size_t>(bytes) - 1);  // without the terminator
  return S_OK;
}

// The loaded library for a path, loading it on first use. Called under the table lock.
HRESULT Load(Table& table, const std::string& path, Library** found) {
  for (Library& library : table.libraries) {
    if (library.path == path) {
      *found = &library;
      return S_OK;
    }
  }
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return CO_E_DLLNOTFOUND;
  for (Library& library : table.libraries) {
    if (library.handle == handle) {  // another name of a library already loaded
      dlclose(handle);
      *found = &library;
      return S_OK;
    }
  }
  auto get_class = reinterpret_cast<GetClassObjectFunction>(dlsym(handle, "DllGetClassObject"));
  if (get_class == nullptr) {
    dlclose(handle);
    return CO_E_ERRORINDLL;
  }
  auto can_unload = reinterpret_cast<CanUnloadFunction>(dlsym(handle, "DllCanUnloadNow"));
  table.libraries.push_back({path, handle, get_class, can_unload, 0});
  *found = &table.libraries.back();
  return S_OK;
}

}  // namespace

namespace platform {

HRESULT GetInprocClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  std::string path;
  HRESULT hr = ReadServerPath(clsid, &path);
  if (FAILED(hr)) return hr;
  Table& table = Libraries();
  Library* library = nullptr;
  {
    std::lock_guard<std::recursive_mutex> hold(table.lock);
    hr = Load(table, path, &library);
    if (FAILED(hr)) return hr;
    ++library->callers;  // keeps it loaded while the lock is not held
  }
  hr = library->get_class(clsid, riid, ppv);
  std::lock_guard<std::recursive_mutex> hold(table.lock);
  --library->callers;
  return hr;
}

void FreeUnusedInprocServers() {
  Table& table = Libraries();
  std::lock_guard<std::recursive_mutex> hold(table.lock);
  for (auto library = table.libraries.begin(); library != table.libraries.end();) {
    if (library->callers == 0 && library->can_unload != nullptr && library->can_unload() == S_OK) {
      dlclose(library->handle);
      library = table.libraries.erase(library);
    } else {
      ++library;
    }
  }
}

}  // namespace platform
