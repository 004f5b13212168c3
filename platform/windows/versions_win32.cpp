// The versions of what stands under the platform layer on Windows: the system's own
// libraries, by the file versions of their DLLs in the system directory (WinINet, the
// TLS provider it uses, the media runtime), and the system's version as ntdll reports
// it (RtlGetVersion, which the compatibility shims of GetVersionEx do not bend). Under
// Wine, Wine's own version too.
#include <windows.h>

#include <cstdio>
#include <vector>

#include "platform/versions.h"
#include "utf8_win32.h"

namespace platform {
namespace {

// "11.0.19041.1": the file version in the DLL's version resource; empty when it has none.
std::string FileVersion(const wchar_t* file_name) {
  wchar_t path[MAX_PATH];
  UINT length = GetSystemDirectoryW(path, MAX_PATH);
  if (length == 0 || length + 2 + wcslen(file_name) >= MAX_PATH) return {};
  std::wstring full = std::wstring(path, length) + L"\\" + file_name;
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(full.c_str(), &ignored);
  if (size == 0) return {};
  std::vector<BYTE> data(size);
  if (!GetFileVersionInfoW(full.c_str(), 0, size, data.data())) return {};
  VS_FIXEDFILEINFO* info = nullptr;
  UINT info_size = 0;
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &info_size) || info == nullptr ||
      info_size < sizeof(VS_FIXEDFILEINFO)) {
    return {};
  }
  char text[64];
  std::snprintf(text, sizeof text, "%lu.%lu.%lu.%lu",
                static_cast<unsigned long>(HIWORD(info->dwFileVersionMS)),
                static_cast<unsigned long>(LOWORD(info->dwFileVersionMS)),
                static_cast<unsigned long>(HIWORD(info->dwFileVersionLS)),
                static_cast<unsigned long>(LOWORD(info->dwFileVersionLS)));
  return text;
}

// The layout RtlGetVersion fills (OSVERSIONINFOW).
using RtlGetVersionCall = LONG(WINAPI*)(OSVERSIONINFOW*);
// Wine's ntdll export that names Wine's version.
using WineGetVersionCall = const char*(CDECL*)();

std::string SystemVersion() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return {};
  auto get_version =
      reinterpret_cast<RtlGetVersionCall>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (get_version == nullptr || get_version(&info) != 0) return {};
  char text[64];
  std::snprintf(text, sizeof text, "%lu.%lu.%lu", static_cast<unsigned long>(info.dwMajorVersion),
                static_cast<unsigned long>(info.dwMinorVersion),
                static_cast<unsigned long>(info.dwBuildNumber));
  return text;
}

std::string WineVersion() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return {};
  auto wine_version = reinterpret_cast<WineGetVersionCall>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")));
  const char* text = wine_version != nullptr ? wine_version() : nullptr;
  return text != nullptr ? std::string(text) : std::string();
}

std::string OrUnknown(std::string version) { return version.empty() ? std::string("unknown") : version; }

}  // namespace

std::vector<LibraryVersion> RuntimeLibraryVersions() {
  std::vector<LibraryVersion> versions;
  versions.push_back({"wininet.dll", OrUnknown(FileVersion(L"wininet.dll")), "the system's HTTP client"});
  versions.push_back(
      {"schannel.dll", OrUnknown(FileVersion(L"schannel.dll")), "the system's TLS, through WinINet"});
  versions.push_back({"quartz.dll", OrUnknown(FileVersion(L"quartz.dll")), "the system's filter graph"});
  versions.push_back({"Windows", OrUnknown(SystemVersion()), "registry and COM"});
  const std::string wine = WineVersion();
  if (!wine.empty()) versions.push_back({"Wine", wine, "runs this Windows build"});
  return versions;
}

}  // namespace platform
