// The COM runtime: the task allocator, apartments, object creation by class
// identifier, library clean-up and the text form of GUIDs.
#pragma once

#include "platform/kernel.h"
#include "platform/types.h"

#if !defined(_WIN32)

enum CLSCTX : DWORD {
  CLSCTX_INPROC_SERVER = 0x1,
  CLSCTX_INPROC_HANDLER = 0x2,
  CLSCTX_LOCAL_SERVER = 0x4,
  CLSCTX_REMOTE_SERVER = 0x10,
  CLSCTX_ALL = 0x17,
};
constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;

enum COINIT : DWORD {
  COINIT_APARTMENTTHREADED = 0x2,
  COINIT_MULTITHREADED = 0x0,
  COINIT_DISABLE_OLE1DDE = 0x4,
  COINIT_SPEED_OVER_MEMORY = 0x8,
};

PLATFORM_API LPVOID CoTaskMemAlloc(SIZE_T bytes);
PLATFORM_API LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T bytes);
PLATFORM_API void CoTaskMemFree(LPVOID block);

// Apartments are counted per thread. The first call on a thread answers S_OK, later
// ones S_FALSE; a call that asks for the other concurrency model RPC_E_CHANGED_MODE.
PLATFORM_API HRESULT CoInitialize(LPVOID reserved);
PLATFORM_API HRESULT CoInitializeEx(LPVOID reserved, DWORD flags);
PLATFORM_API void CoUninitialize();

using LPDWORD = DWORD*;

// How a class object registered with CoRegisterClassObject may be used.
enum REGCLS : DWORD {
  REGCLS_SINGLEUSE = 0,       // handed out once, then no longer found
  REGCLS_MULTIPLEUSE = 1,     // handed out any number of times
  REGCLS_MULTI_SEPARATE = 2,  // the same, for this process
  REGCLS_SUSPENDED = 4,       // not supported on Linux: refused with E_NOTIMPL
  REGCLS_SURROGATE = 8,
  REGCLS_AGILE = 0x10,
};

constexpr HRESULT CO_E_OBJNOTREG = MAKE_HRESULT_CODE(0x800401FBu);

// Makes a class object of this process the one that CoGetClassObject and
// CoCreateInstance use for clsid, ahead of the platform's classes and the registry;
// the latest registration of a class wins. The object is held until revoked. A class
// object used by CoCreateInstance must answer IID_IClassFactory.
PLATFORM_API HRESULT CoRegisterClassObject(REFCLSID clsid, LPUNKNOWN object, DWORD context, DWORD flags,
                                           LPDWORD cookie);
// Withdraws a registration and releases its object; CO_E_OBJNOTREG for an unknown cookie.
PLATFORM_API HRESULT CoRevokeClassObject(DWORD cookie);

// Creates an object: class objects registered with CoRegisterClassObject first, then
// built-in classes of the platform, then in-process servers registered under
// HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32 (each library loaded once per process;
// REGDB_E_CLASSNOTREG without that key, CO_E_DLLNOTFOUND when the library does not
// load, CO_E_ERRORINDLL when it has no DllGetClassObject).
PLATFORM_API HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID riid,
                                      LPVOID* ppv);
PLATFORM_API HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, LPVOID reserved, REFIID riid,
                                      LPVOID* ppv);
// Unloads the in-process servers whose DllCanUnloadNow answers S_OK.
PLATFORM_API void CoFreeUnusedLibraries();

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case: the number of characters written
// with the terminator (39), or 0 when the buffer is shorter than 39.
PLATFORM_API int StringFromGUID2(REFGUID guid, LPOLESTR text, int max_chars);
PLATFORM_API HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);

// Error objects: a description in words of the last failure of an interface call, kept
// per thread. A call that fails sets one (CreateErrorInfo, SetErrorInfo); the caller asks
// the object's ISupportErrorInfo whether the interface sets them, then takes it with
// GetErrorInfo, which hands the object over and clears the thread's (S_FALSE, null stored,
// when there is none).
PLATFORM_API BSTR SysAllocString(const OLECHAR* text);
PLATFORM_API void SysFreeString(BSTR text);
PLATFORM_API UINT SysStringLen(BSTR text);

struct IErrorInfo : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetGUID(GUID* guid) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSource(BSTR* source) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDescription(BSTR* description) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* help_file) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* help_context) = 0;
};

struct ICreateErrorInfo : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetGUID(REFGUID guid) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSource(LPOLESTR source) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDescription(LPOLESTR description) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetHelpFile(LPOLESTR help_file) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetHelpContext(DWORD help_context) = 0;
};

struct ISupportErrorInfo : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) = 0;
};

// {1CF2B120-547D-101B-8E65-08002B2BD119}
inline constexpr IID IID_IErrorInfo = {
    0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
// {22F03340-547D-101B-8E65-08002B2BD119}
inline constexpr IID IID_ICreateErrorInfo = {
    0x22F03340, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
// {DF0B3D60-548F-101B-8E65-08002B2BD119}
inline constexpr IID IID_ISupportErrorInfo = {
    0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

// A new, empty error object (one reference) whose ICreateErrorInfo fills it.
PLATFORM_API HRESULT CreateErrorInfo(ICreateErrorInfo** info);
// Replaces the thread's error object (null clears it); `reserved` must be 0.
PLATFORM_API HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
PLATFORM_API HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);

#endif  // Linux
