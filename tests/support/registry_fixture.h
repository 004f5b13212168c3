// A registry store of the test's own: a fresh database file in a temporary folder,
// named through PLATFORM_REGISTRY_ENV before the first registry call of the test, and
// removed afterwards. The user's own store is never touched.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"

class TempRegistry {
 public:
  TempRegistry() {
    std::string pattern = (std::filesystem::temp_directory_path() / "registry-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
    path_ = folder_ + "/registry.db";
    setenv(PLATFORM_REGISTRY_ENV, path_.c_str(), 1);
  }
  ~TempRegistry() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  TempRegistry(const TempRegistry&) = delete;
  TempRegistry& operator=(const TempRegistry&) = delete;

  const std::string& folder() const { return folder_; }
  const std::string& path() const { return path_; }
  // Names the same file as a read-only SQLite URI.
  void UseReadOnly() { setenv(PLATFORM_REGISTRY_ENV, ("file:" + path_ + "?mode=ro").c_str(), 1); }
  void UseWritable() { setenv(PLATFORM_REGISTRY_ENV, path_.c_str(), 1); }

 private:
  std::string folder_;  // the temporary folder holding the database
  std::string path_;    // the database file
};

// Reads a REG_SZ value into a string (without its terminator); empty on failure.
inline std::u16string ReadString(HKEY key, LPCWSTR name, DWORD* bytes_out = nullptr) {
  WCHAR buffer[512] = {};
  DWORD type = 0, bytes = sizeof buffer;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) != ERROR_SUCCESS) {
    return {};
  }
  if (bytes_out != nullptr) *bytes_out = bytes;
  return std::u16string(buffer);
}

// Writes a REG_SZ value with its terminator.
inline LSTATUS WriteString(HKEY key, LPCWSTR name, const std::u16string& text) {
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
}

// Creates (or opens) a key below HKEY_CLASSES_ROOT and closes it again.
inline LSTATUS CreateKey(LPCWSTR path) {
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyW(HKEY_CLASSES_ROOT, path, &key);
  if (status == ERROR_SUCCESS) RegCloseKey(key);
  return status;
}

// The names of the subkeys of key, in the order the registry lists them.
inline std::vector<std::u16string> SubkeyNames(HKEY key) {
  std::vector<std::u16string> names;
  for (DWORD index = 0;; ++index) {
    WCHAR name[MAX_PATH];
    DWORD chars = MAX_PATH;
    if (RegEnumKeyExW(key, index, name, &chars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, chars);
  }
  return names;
}

inline bool KeyExists(LPCWSTR path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}
