// Self-registration: the class keys in the registry and the filter mapper's record.
#include "server/registration.h"

#include "framework/filter_setup.h"
#include "server/factory_template.h"

namespace {

constexpr int kTextChars = MAX_PATH;  // working buffers of key paths and names
constexpr int kGuidChars = 39;

// A registry or loader error as a failure code (always a failure, even for 0).
HRESULT Win32Failure(DWORD error) { return static_cast<HRESULT>(0x80070000u | error); }

// "CLSID\{...}" for a class identifier.
void ClassKeyPath(REFCLSID clsid, WCHAR* key_path) {
  static const WCHAR kPrefix[] = WSTR("CLSID\\");
  constexpr int kPrefixChars = sizeof kPrefix / sizeof kPrefix[0] - 1;
  lstrcpynW(key_path, kPrefix, kTextChars);
  StringFromGUID2(clsid, key_path + kPrefixChars, kGuidChars);
}

bool SameName(LPCWSTR a, LPCWSTR b) {
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// The filter mapper: IFilterMapper2 when it can be created, else IFilterMapper.
HRESULT CreateFilterMapper(IFilterMapper2** mapper2, IFilterMapper** mapper) {
  *mapper2 = nullptr;
  *mapper = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                reinterpret_cast<void**>(mapper2));
  if (SUCCEEDED(hr)) return hr;
  *mapper2 = nullptr;
  hr = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                        reinterpret_cast<void**>(mapper));
  if (FAILED(hr)) *mapper = nullptr;
  return hr;
}

}  // namespace

STDAPI DllRegisterServer() { return UpdateServerRegistration(TRUE); }

STDAPI DllUnregisterServer() { return UpdateServerRegistration(FALSE); }

HRESULT UpdateServerRegistration(BOOL register_server) {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(ModuleHandle, path, MAX_PATH);
  if (length == 0) return Win32Failure(GetLastError());
  // A path that fills the whole buffer was cut: registering it would name another file.
  if (length >= MAX_PATH) return Win32Failure(ERROR_INSUFFICIENT_BUFFER);
  WCHAR module_path[MAX_PATH];
  MultiByteToWideChar(CP_ACP, 0, path, static_cast<int>(length) + 1, module_path, MAX_PATH);

  if (register_server) {
    HRESULT hr = UpdateClassKeys(module_path, TRUE);
    if (FAILED(hr)) return hr;
  }

  // A thread already in the other apartment model keeps it; only a successful call
  // (S_OK or S_FALSE) is balanced by CoUninitialize.
  HRESULT initialized = CoInitialize(nullptr);
  IFilterMapper2* mapper2 = nullptr;
  IFilterMapper* mapper = nullptr;
  HRESULT hr = CreateFilterMapper(&mapper2, &mapper);
  if (SUCCEEDED(hr)) {
    for (int i = 0; i < FactoryTemplateCount; ++i) {
      const FilterSetup* setup = FactoryTemplates[i].setup;
      if (setup == nullptr) continue;
      hr = mapper2 != nullptr ? RegisterWithFilterMapper2(setup, mapper2, register_server)
                              : RegisterWithFilterMapper(setup, mapper, register_server);
      if (FAILED(hr)) break;
    }
    if (mapper2 != nullptr) mapper2->Release();
    if (mapper != nullptr) mapper->Release();
  }
  CoFreeUnusedLibraries();
  if (SUCCEEDED(initialized)) CoUninitialize();

  if (FAILED(hr)) return hr;
  if (register_server) return hr;
  return UpdateClassKeys(module_path, FALSE);
}

HRESULT UpdateClassKeys(LPCWSTR module_path, BOOL register_server) {
  HRESULT hr = S_OK;
  for (int i = 0; i < FactoryTemplateCount; ++i) {
    const FactoryTemplate& row = FactoryTemplates[i];
    hr = register_server ? WriteClassKeys(*row.clsid, row.friendly_name, module_path, WSTR("Both"),
                                          WSTR("InprocServer32"))
                         : DeleteClassKeys(*row.clsid);
    if (FAILED(hr)) break;
  }
  return hr;
}

HRESULT WriteClassKeys(REFCLSID clsid, LPCWSTR friendly_name, LPCWSTR module_path, LPCWSTR threading_model,
                       LPCWSTR server_subkey) {
  WCHAR key_path[kTextChars];
  ClassKeyPath(clsid, key_path);

  HKEY class_key = nullptr;
  LSTATUS status = RegCreateKeyW(HKEY_CLASSES_ROOT, key_path, &class_key);
  if (status != ERROR_SUCCESS) return Win32Failure(status);
  status = RegSetValueW(class_key, nullptr, REG_SZ, friendly_name, lstrlenW(friendly_name));
  if (status != ERROR_SUCCESS) {
    RegCloseKey(class_key);
    return Win32Failure(status);
  }
  HKEY server_key = nullptr;
  status = RegCreateKeyW(class_key, server_subkey, &server_key);
  if (status != ERROR_SUCCESS) {
    RegCloseKey(class_key);
    return Win32Failure(status);
  }
  status = RegSetValueW(server_key, nullptr, REG_SZ, module_path, lstrlenW(module_path));
  if (status != ERROR_SUCCESS) {
    RegCloseKey(class_key);
    RegCloseKey(server_key);
    return Win32Failure(status);
  }
  status = RegSetValueExW(server_key, WSTR("ThreadingModel"), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(threading_model),
                          static_cast<DWORD>(2 * lstrlenW(threading_model) + 2));
  RegCloseKey(class_key);
  RegCloseKey(server_key);
  if (status != ERROR_SUCCESS) return Win32Failure(status & 0xFFFF);
  return S_OK;
}

HRESULT DeleteClassKeys(REFCLSID clsid) {
  WCHAR key_path[kTextChars];
  ClassKeyPath(clsid, key_path);
  // One change, so that a process reading the class meanwhile finds all of it or nothing.
  LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, key_path);
  if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return S_OK;
  return Win32Failure(static_cast<DWORD>(status));
}

HRESULT DeleteKeyTree(HKEY parent, LPCWSTR subkey) {
  if (subkey == nullptr || subkey[0] == 0) return E_FAIL;
  HKEY key = nullptr;
  if (RegOpenKeyExW(parent, subkey, 0, MAXIMUM_ALLOWED, &key) != ERROR_SUCCESS) return S_OK;
  // Index 0 each time, because the subkey found before is gone; the same name found
  // again means that subkey survived its deletion, and asking again would never end.
  WCHAR previous[kTextChars] = {0};
  for (;;) {
    WCHAR name[kTextChars];
    DWORD name_chars = kTextChars;
    FILETIME written;
    if (RegEnumKeyExW(key, 0, name, &name_chars, nullptr, nullptr, nullptr, &written) != ERROR_SUCCESS) break;
    if (previous[0] != 0 && SameName(name, previous)) break;
    DeleteKeyTree(key, name);
    lstrcpynW(previous, name, kTextChars);
  }
  RegCloseKey(key);
  RegDeleteKeyW(parent, subkey);
  return S_OK;
}
