/*
 * inetsource.h: what a host application needs to use the internet source filter.
 *
 * The filters' class identifiers and their custom interface IInternetSourceInfo, for C and
 * C++. On Windows this header stands alone on the system's SDK headers (<objbase.h>);
 * the filter's other interfaces (IFileSourceFilter, IAMOpenProgress, IBaseFilter) come
 * from <dshow.h>. On Linux it needs C++17 and the platform headers of the Linux build,
 * installed beside this header ("platform/com.h"). inetsource.idl describes the same
 * interface; docs/interfaces.md documents every method.
 *
 * The identifiers are constants with internal linkage (inline variables from C++17 on),
 * so any number of translation units may include this header and nothing needs defining
 * elsewhere. In C++ with a compiler that has it, __uuidof(IInternetSourceInfo) and
 * __uuidof(InternetSourceFilter) give the same values.
 *
 * Licence: MIT (see LICENSE).
 */
#ifndef INETSOURCE_INETSOURCE_H
#define INETSOURCE_INETSOURCE_H

#if defined(_WIN32)
#include <objbase.h>
#else
#if !defined(__cplusplus)
#error "inetsource.h: on Linux the platform headers are C++ only; include this header from C++17"
#endif
#include "platform/com.h" /* the platform layer's counterpart of <objbase.h> */
#endif

#ifndef DECLSPEC_UUID
#define DECLSPEC_UUID(x)
#endif
#ifndef DECLSPEC_NOVTABLE
#define DECLSPEC_NOVTABLE
#endif

#if defined(__cplusplus) && (__cplusplus >= 201703L || (defined(_MSVC_LANG) && _MSVC_LANG >= 201703L))
#define INETSOURCE_GUID_CONSTANT(type, name) inline constexpr type name
#else
#define INETSOURCE_GUID_CONSTANT(type, name) static const type name
#endif

/* {F07F3D71-F0B7-476C-A415-A8C33BF5B856}: the filter (CoCreateInstance, in-process server). */
INETSOURCE_GUID_CONSTANT(CLSID, CLSID_InternetSourceFilter) = {
    0xF07F3D71, 0xF0B7, 0x476C, {0xA4, 0x15, 0xA8, 0xC3, 0x3B, 0xF5, 0xB8, 0x56}};

/* {B9C44CAF-BEBB-4B92-9AEB-24DC972154E9}: the reader, the same transfer behind a pull pin
   (IAsyncReader) for parsers that read at positions of their own (in-process server). */
INETSOURCE_GUID_CONSTANT(CLSID, CLSID_InternetReader) = {
    0xB9C44CAF, 0xBEBB, 0x4B92, {0x9A, 0xEB, 0x24, 0xDC, 0x97, 0x21, 0x54, 0xE9}};

/* {96D5BE58-81C9-46D0-BEE1-5BD5EEBE8789}: IInternetSourceInfo. */
INETSOURCE_GUID_CONSTANT(IID, IID_IInternetSourceInfo) = {
    0x96D5BE58, 0x81C9, 0x46D0, {0xBE, 0xE1, 0x5B, 0xD5, 0xEE, 0xBE, 0x87, 0x89}};

#if defined(__cplusplus) && !defined(CINTERFACE)

/*
 * What the host sets on the filter before Load and reads back from it afterwards.
 * Strings are UTF-16 (WCHAR).
 */
struct DECLSPEC_UUID("96D5BE58-81C9-46D0-BEE1-5BD5EEBE8789") DECLSPEC_NOVTABLE IInternetSourceInfo
    : public IUnknown {
  /* The response's Content-Length when the server sent one that fits 32 bits, else 0. */
  virtual HRESULT STDMETHODCALLTYPE GetTotalLength(ULONG* length) = 0;
  /* The content type recognised on the first buffer, in task memory the caller frees with
     CoTaskMemFree; E_FAIL before one is known. */
  virtual HRESULT STDMETHODCALLTYPE GetContentType(LPWSTR* content_type) = 0;
  /* The length of the stream's leading container header (an Ogg stream's first page). */
  virtual HRESULT STDMETHODCALLTYPE GetHeaderLength(LONG* length) = 0;
  /* Credentials for the proxy and the server, used by the next Load. */
  virtual HRESULT STDMETHODCALLTYPE SetUserName(LPCWSTR user_name) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPassword(LPCWSTR password) = 0;
};

/* The filters' classes, for __uuidof(InternetSourceFilter) and __uuidof(InternetReader). */
class DECLSPEC_UUID("F07F3D71-F0B7-476C-A415-A8C33BF5B856") InternetSourceFilter;
class DECLSPEC_UUID("B9C44CAF-BEBB-4B92-9AEB-24DC972154E9") InternetReader;

#if defined(__CRT_UUID_DECL) /* mingw-w64: __uuidof through its template */
__CRT_UUID_DECL(IInternetSourceInfo, 0x96D5BE58, 0x81C9, 0x46D0, 0xBE, 0xE1, 0x5B, 0xD5, 0xEE, 0xBE, 0x87,
                0x89)
__CRT_UUID_DECL(InternetSourceFilter, 0xF07F3D71, 0xF0B7, 0x476C, 0xA4, 0x15, 0xA8, 0xC3, 0x3B, 0xF5, 0xB8,
                0x56)
__CRT_UUID_DECL(InternetReader, 0xB9C44CAF, 0xBEBB, 0x4B92, 0x9A, 0xEB, 0x24, 0xDC, 0x97, 0x21, 0x54, 0xE9)
#endif

#else /* C, or C++ with CINTERFACE: the table of slots spelt out */

typedef struct IInternetSourceInfo IInternetSourceInfo;

typedef struct IInternetSourceInfoVtbl {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(IInternetSourceInfo* This, REFIID riid, void** object);
  ULONG(STDMETHODCALLTYPE* AddRef)(IInternetSourceInfo* This);
  ULONG(STDMETHODCALLTYPE* Release)(IInternetSourceInfo* This);
  HRESULT(STDMETHODCALLTYPE* GetTotalLength)(IInternetSourceInfo* This, ULONG* length);
  HRESULT(STDMETHODCALLTYPE* GetContentType)(IInternetSourceInfo* This, LPWSTR* content_type);
  HRESULT(STDMETHODCALLTYPE* GetHeaderLength)(IInternetSourceInfo* This, LONG* length);
  HRESULT(STDMETHODCALLTYPE* SetUserName)(IInternetSourceInfo* This, LPCWSTR user_name);
  HRESULT(STDMETHODCALLTYPE* SetPassword)(IInternetSourceInfo* This, LPCWSTR password);
} IInternetSourceInfoVtbl;

struct IInternetSourceInfo {
  const IInternetSourceInfoVtbl* lpVtbl;
};

#ifdef COBJMACROS
#define IInternetSourceInfo_QueryInterface(This, riid, object) \
  ((This)->lpVtbl->QueryInterface(This, riid, object))
#define IInternetSourceInfo_AddRef(This) ((This)->lpVtbl->AddRef(This))
#define IInternetSourceInfo_Release(This) ((This)->lpVtbl->Release(This))
#define IInternetSourceInfo_GetTotalLength(This, length) ((This)->lpVtbl->GetTotalLength(This, length))
#define IInternetSourceInfo_GetContentType(This, type) ((This)->lpVtbl->GetContentType(This, type))
#define IInternetSourceInfo_GetHeaderLength(This, length) ((This)->lpVtbl->GetHeaderLength(This, length))
#define IInternetSourceInfo_SetUserName(This, name) ((This)->lpVtbl->SetUserName(This, name))
#define IInternetSourceInfo_SetPassword(This, password) ((This)->lpVtbl->SetPassword(This, password))
#endif

#endif

#undef INETSOURCE_GUID_CONSTANT

#endif /* INETSOURCE_INETSOURCE_H */
