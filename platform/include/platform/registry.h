// The registry: keys and values under HKEY_CLASSES_ROOT, the merged view of the
// machine's classes (HKEY_LOCAL_MACHINE\Software\Classes) and the user's
// (HKEY_CURRENT_USER\Software\Classes).
#pragma once

#include "platform/kernel.h"
#include "platform/types.h"

#if !defined(_WIN32)

struct RegistryKey;  // opaque: an open key of the platform's registry store
using HKEY = RegistryKey*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;

// Predefined root keys. On Linux only the classes are kept: below HKEY_CURRENT_USER and
// HKEY_LOCAL_MACHINE a path must begin with "Software\Classes" (others are not found,
// and cannot be created).
#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
using PFILETIME = FILETIME*;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
constexpr REGSAM MAXIMUM_ALLOWED = 0x02000000;

// The user's store on Linux: this environment variable (a path, or an SQLite "file:" URI
// such as "file:/path/registry.db?mode=ro" for a read-only store), else
// $XDG_DATA_HOME/inetsource/registry.db (~/.local/share without XDG_DATA_HOME). Set
// alone, it is a registry of one's own: that one file holds the machine's classes too,
// and the machine's store is not read.
#define PLATFORM_REGISTRY_ENV "INETSOURCE_REGISTRY"
// The machine's store: this environment variable, else PLATFORM_MACHINE_REGISTRY_PATH.
// Written by root, read by every user; it is created by the first change written to it.
// Both variables are read on every registry call: when one names another file the store
// switches to it, and keys opened in the previous file become invalid handles.
#define PLATFORM_MACHINE_REGISTRY_ENV "INETSOURCE_MACHINE_REGISTRY"
#define PLATFORM_MACHINE_REGISTRY_PATH "/var/lib/inetsource/registry.db"

// A value's data pointer is null while its size is not 0.
constexpr DWORD ERROR_NOACCESS = 998;

PLATFORM_API LSTATUS RegCreateKeyW(HKEY parent, LPCWSTR subkey, PHKEY result);
PLATFORM_API LSTATUS RegOpenKeyExW(HKEY parent, LPCWSTR subkey, DWORD options, REGSAM access, PHKEY result);
PLATFORM_API LSTATUS RegCloseKey(HKEY key);
// Sets the default value of parent\subkey (of parent when subkey is null); type REG_SZ.
PLATFORM_API LSTATUS RegSetValueW(HKEY parent, LPCWSTR subkey, DWORD type, LPCWSTR data, DWORD data_chars);
PLATFORM_API LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data,
                                    DWORD data_bytes);
// Reads the default value of parent\subkey; size in and out in bytes.
PLATFORM_API LSTATUS RegQueryValueW(HKEY parent, LPCWSTR subkey, LPWSTR data, LONG* data_bytes);
PLATFORM_API LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, DWORD* reserved, DWORD* type, BYTE* data,
                                      DWORD* data_bytes);
PLATFORM_API LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* name_chars, DWORD* reserved,
                                   LPWSTR class_name, DWORD* class_chars, PFILETIME last_write);
PLATFORM_API LSTATUS RegDeleteKeyW(HKEY parent, LPCWSTR subkey);
PLATFORM_API LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name);
// Deletes subkey with all its subkeys and values (only the values and subkeys of key when
// subkey is null or empty), in one change.
PLATFORM_API LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subkey);
// Maps HKEY_CLASSES_ROOT onto an open key for the whole process (new_key null: back to the
// merged view), as installers do to register for one user: with the user's classes
// (HKEY_CURRENT_USER, "Software\Classes") opened, every change made through
// HKEY_CLASSES_ROOT lands there. The
// mapping keeps its own reference: new_key may be closed.
PLATFORM_API LSTATUS RegOverridePredefKey(HKEY key, HKEY new_key);

#endif  // Linux
