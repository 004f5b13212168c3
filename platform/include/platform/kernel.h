// Kernel and loader services: modules and their file names, run-time function lookup,
// the last error, interlocked operations, sleeping, and the few string helpers the
// library uses (lstrlenW, lstrcpynW, wsprintfW, _wtoi, MultiByteToWideChar).
#pragma once

#include "platform/types.h"

#if defined(_WIN32)

#include <stdlib.h>

#else  // Linux

#define PLATFORM_API extern "C" __attribute__((visibility("default")))

// A module is identified by the address it is loaded at.
using HINSTANCE = void*;
using HMODULE = HINSTANCE;
using FARPROC = void (*)();

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_OUTOFMEMORY = 14;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_BAD_PATHNAME = 161;
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
constexpr DWORD ERROR_IO_PENDING = 997;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_KEY_DELETED = 1018;
constexpr DWORD ERROR_BADDB = 1009;
constexpr DWORD ERROR_BADKEY = 1010;
constexpr DWORD ERROR_CANTOPEN = 1011;
constexpr DWORD ERROR_CANTREAD = 1012;
constexpr DWORD ERROR_CANTWRITE = 1013;
constexpr DWORD ERROR_REGISTRY_IO_FAILED = 1016;
// Socket errors, as some WinINets pass them through.
constexpr DWORD WSAENETRESET = 10052;
constexpr DWORD WSAECONNABORTED = 10053;
constexpr DWORD WSAECONNRESET = 10054;
constexpr DWORD WSAETIMEDOUT = 10060;
constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
constexpr DWORD ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr DWORD ERROR_INTERNET_INVALID_OPTION = 12009;
constexpr DWORD ERROR_INTERNET_BAD_OPTION_LENGTH = 12010;
constexpr DWORD ERROR_INTERNET_OPERATION_CANCELLED = 12017;
constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_TYPE = 12018;
constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_STATE = 12019;
constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr DWORD ERROR_INTERNET_CONNECTION_RESET = 12031;
constexpr DWORD ERROR_INTERNET_SEC_CERT_DATE_INVALID = 12037;
constexpr DWORD ERROR_INTERNET_SEC_CERT_CN_INVALID = 12038;
constexpr DWORD ERROR_INTERNET_INVALID_CA = 12045;
constexpr DWORD ERROR_INTERNET_SEC_CERT_ERRORS = 12055;
constexpr DWORD ERROR_INTERNET_SEC_INVALID_CERT = 12169;
constexpr DWORD ERROR_HTTP_HEADER_NOT_FOUND = 12150;
constexpr DWORD ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
constexpr DWORD ERROR_HTTP_INVALID_HEADER = 12153;
constexpr DWORD ERROR_HTTP_REDIRECT_FAILED = 12156;
constexpr DWORD ERROR_INTERNET_SECURITY_CHANNEL_ERROR = 12157;

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;

PLATFORM_API DWORD GetLastError();
PLATFORM_API void SetLastError(DWORD error);

// The module loaded in this process under the given file name (its last path
// component, compared without regard to case; "ole32.dll" names the COM runtime),
// or the main program for a null name. Does not load anything.
PLATFORM_API HMODULE GetModuleHandleW(LPCWSTR name);
// The address of an exported function of a loaded module, or null.
PLATFORM_API FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// The module's full path as a zero-terminated string of at most size − 1 bytes; the
// number of bytes written without the terminator, or 0 with the reason in GetLastError
// (a path that does not fit is cut and ERROR_INSUFFICIENT_BUFFER is set, as on Windows).
PLATFORM_API DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
PLATFORM_API BOOL DisableThreadLibraryCalls(HMODULE module);
// Loads a module (a shared object) from a path and counts one more use of it: its
// handle as GetModuleHandleW gives it, or null with the reason in GetLastError.
PLATFORM_API HMODULE LoadLibraryW(LPCWSTR file_name);
// Ends one use counted by LoadLibraryW; the last one unloads the module.
PLATFORM_API BOOL FreeLibrary(HMODULE module);

PLATFORM_API void Sleep(DWORD milliseconds);
// Milliseconds since some fixed moment, wrapping after 2^32: differences of two readings
// measure time.
PLATFORM_API DWORD GetTickCount();

PLATFORM_API LONG InterlockedIncrement(LONG volatile* value);
PLATFORM_API LONG InterlockedDecrement(LONG volatile* value);
PLATFORM_API LONG InterlockedExchange(LONG volatile* target, LONG value);
PLATFORM_API LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand);
PLATFORM_API void* InterlockedExchangePointer(void* volatile* target, void* value);

PLATFORM_API int lstrlenW(LPCWSTR text);
PLATFORM_API LPWSTR lstrcpynW(LPWSTR target, LPCWSTR source, int max_chars);
// Formats into a buffer the caller sized; supports %d, %u, %x, %X, %ls/%s (wide) and %%.
PLATFORM_API int wsprintfW(LPWSTR target, LPCWSTR format, ...);
PLATFORM_API int _wtoi(LPCWSTR text);
// CP_ACP is UTF-8 on Linux. With a byte count of −1 the terminator is converted too.
PLATFORM_API int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR source, int source_bytes,
                                     LPWSTR target, int target_chars);
PLATFORM_API int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR source, int source_chars,
                                     LPSTR target, int target_bytes, LPCSTR default_char, BOOL* used_default);

#endif  // Linux
