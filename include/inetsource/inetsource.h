/*
 * inetsource.h: what a host application needs to use the internet source filter.
 *
 * The filters' class identifiers, their custom interfaces IInternetSourceInfo and
 * IInternetSourceInfo2 and the events of their own, for C and C++. On Windows this header stands alone on the
 * system's SDK headers (<objbase.h>); the filter's other interfaces (IFileSourceFilter, IAMOpenProgress,
 * IBaseFilter) come from <dshow.h>. On Linux it needs C++17 and the platform headers of the Linux build,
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

/* {69507DA3-083C-44A6-BE27-59CC3BC614D5}: IInternetSourceInfo2. */
INETSOURCE_GUID_CONSTANT(IID, IID_IInternetSourceInfo2) = {
    0x69507DA3, 0x083C, 0x44A6, {0xBE, 0x27, 0x59, 0xCC, 0x3B, 0xC6, 0x14, 0xD5}};

/* The texts IInternetSourceInfo2::GetText hands out. */
typedef enum INETSOURCE_TEXT {
  INETSOURCE_TEXT_CONTENT_TYPE = 0, /* the server's own Content-Type */
  INETSOURCE_TEXT_STATION_NAME = 1, /* icy-name */
  INETSOURCE_TEXT_GENRE = 2,        /* icy-genre */
  INETSOURCE_TEXT_DESCRIPTION = 3,  /* icy-description */
  INETSOURCE_TEXT_STATION_URL = 4,  /* icy-url */
  INETSOURCE_TEXT_BITRATE = 5,      /* icy-br, in kbit/s as the server wrote it */
  INETSOURCE_TEXT_TITLE = 6,        /* the StreamTitle of the latest metadata */
  INETSOURCE_TEXT_TITLE_URL = 7     /* the StreamUrl of the latest metadata */
} INETSOURCE_TEXT;

/* Where the transfer stands (IInternetSourceInfo2::GetTransferState). It is set before the
   filter sends end-of-stream, so a host that sees EC_COMPLETE asks once. */
typedef enum INETSOURCE_STATE {
  INETSOURCE_STATE_NONE = 0,         /* nothing loaded */
  INETSOURCE_STATE_OPEN = 1,         /* loaded: the body is being read, or will be */
  INETSOURCE_STATE_RECONNECTING = 2, /* a live stream dropped and is being opened again */
  INETSOURCE_STATE_ENDED = 3,        /* the body ended as the server meant it to */
  INETSOURCE_STATE_ABORTED = 4,      /* AbortOperation ended it */
  INETSOURCE_STATE_FAILED = 5        /* it broke off for good; the failure says why */
} INETSOURCE_STATE;

/* Events the filter posts to the graph (IMediaEventSink::Notify), in the range of filters'
   own codes (EC_USER and up); docs/events.md. */
enum {
  INETSOURCE_EC_TITLE = 0x8A01,          /* a new title: param1 its number (GetTitle), param2 0 */
  INETSOURCE_EC_STREAM_DROPPED = 0x8A02, /* a live stream ended or broke: param1 why (S_OK: ended) */
  INETSOURCE_EC_STREAM_RESUMED = 0x8A03  /* it is back: param1 the gap in ms, param2 the attempts */
};

/* Load's answer after SetStartPosition when the server would not give the body from there:
   a 416, or a part (206) that starts elsewhere, has another total or is of another version.
   The same filter may Load again, from the start. */
#define INETSOURCE_E_START_REFUSED ((HRESULT)0x80048A01L)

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

/*
 * What a radio host needs beside IInternetSourceInfo: the server's own fields, a station's
 * titles, 64-bit counts, where the transfer stands, and options set before Load. Strings
 * are in task memory (CoTaskMemFree); text that came from a server is made printable.
 */
struct DECLSPEC_UUID("69507DA3-083C-44A6-BE27-59CC3BC614D5") DECLSPEC_NOVTABLE IInternetSourceInfo2
    : public IInternetSourceInfo {
  /* S_OK and the text; S_FALSE and null while there is none; E_INVALIDARG for an unknown
     field or a null pointer. */
  virtual HRESULT STDMETHODCALLTYPE GetText(INETSOURCE_TEXT which, LPWSTR* text) = 0;
  /* The body's length (0 and FALSE when the server named none). */
  virtual HRESULT STDMETHODCALLTYPE GetLength(ULONGLONG* length, BOOL* known) = 0;
  /* stream: the bytes delivered downstream in this run (the samples' positions: audio alone
     when metadata is taken out); body: the body bytes taken from the server since Load,
     over every reconnect, metadata included. Either pointer may be null. */
  virtual HRESULT STDMETHODCALLTYPE GetCounts(ULONGLONG* stream, ULONGLONG* body) = 0;
  /* Where the transfer stands and, for INETSOURCE_STATE_FAILED, why (else S_OK). */
  virtual HRESULT STDMETHODCALLTYPE GetTransferState(INETSOURCE_STATE* state, HRESULT* failure) = 0;
  /* Title `number` (from INETSOURCE_EC_TITLE; 0: the latest), its URL (null: none) and the
     stream position it starts at. S_FALSE when it is no longer kept or never came. */
  virtual HRESULT STDMETHODCALLTYPE GetTitle(ULONG number, LPWSTR* title, LPWSTR* url,
                                             ULONGLONG* position) = 0;
  /* Drops and returns of a live stream since Load, and the gaps' milliseconds added up. */
  virtual HRESULT STDMETHODCALLTYPE GetReconnects(ULONG* count, ULONGLONG* gap_ms) = 0;
  /* Before Load: ask for ICY metadata (Icy-MetaData: 1) and take it out of the stream. */
  virtual HRESULT STDMETHODCALLTYPE SetMetadata(BOOL wanted) = 0;
  /* Before Load: reopen a stream without a length that ends or breaks; max_attempts in a
     row, 0 for ever. */
  virtual HRESULT STDMETHODCALLTYPE SetReconnect(BOOL enabled, ULONG max_attempts) = 0;
  /* Before the filter's first Load (which opens its session): the User-Agent; null or
     empty for the filter's own. */
  virtual HRESULT STDMETHODCALLTYPE SetUserAgent(LPCWSTR agent) = 0;
  /* Before Load: ask for the body from byte `start` on (Range), if it is still the version
     `validator` names (If-Range: a strong ETag or a Last-Modified date, from GetValidator).
     Load then gives the rest (samples from `start`), the whole body (a 200: from 0), or
     INETSOURCE_E_START_REFUSED. 0: from the start. For the next Load only. */
  virtual HRESULT STDMETHODCALLTYPE SetStartPosition(ULONGLONG start, LPCWSTR validator) = 0;
  /* After Load: the position the first sample starts at (the start asked for, or 0). */
  virtual HRESULT STDMETHODCALLTYPE GetStartPosition(ULONGLONG* start) = 0;
  /* After Load: the strong validator to give SetStartPosition later (CoTaskMemFree; null and
     S_FALSE: none), and whether the server takes byte ranges (may be null). */
  virtual HRESULT STDMETHODCALLTYPE GetValidator(LPWSTR* validator, BOOL* accepts_ranges) = 0;
};

/* The filters' classes, for __uuidof(InternetSourceFilter) and __uuidof(InternetReader). */
class DECLSPEC_UUID("F07F3D71-F0B7-476C-A415-A8C33BF5B856") InternetSourceFilter;
class DECLSPEC_UUID("B9C44CAF-BEBB-4B92-9AEB-24DC972154E9") InternetReader;

#if defined(__CRT_UUID_DECL) /* mingw-w64: __uuidof through its template */
__CRT_UUID_DECL(IInternetSourceInfo, 0x96D5BE58, 0x81C9, 0x46D0, 0xBE, 0xE1, 0x5B, 0xD5, 0xEE, 0xBE, 0x87,
                0x89)
__CRT_UUID_DECL(IInternetSourceInfo2, 0x69507DA3, 0x083C, 0x44A6, 0xBE, 0x27, 0x59, 0xCC, 0x3B, 0xC6, 0x14,
                0xD5)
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

typedef struct IInternetSourceInfo2 IInternetSourceInfo2;

typedef struct IInternetSourceInfo2Vtbl {
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(IInternetSourceInfo2* This, REFIID riid, void** object);
  ULONG(STDMETHODCALLTYPE* AddRef)(IInternetSourceInfo2* This);
  ULONG(STDMETHODCALLTYPE* Release)(IInternetSourceInfo2* This);
  HRESULT(STDMETHODCALLTYPE* GetTotalLength)(IInternetSourceInfo2* This, ULONG* length);
  HRESULT(STDMETHODCALLTYPE* GetContentType)(IInternetSourceInfo2* This, LPWSTR* content_type);
  HRESULT(STDMETHODCALLTYPE* GetHeaderLength)(IInternetSourceInfo2* This, LONG* length);
  HRESULT(STDMETHODCALLTYPE* SetUserName)(IInternetSourceInfo2* This, LPCWSTR user_name);
  HRESULT(STDMETHODCALLTYPE* SetPassword)(IInternetSourceInfo2* This, LPCWSTR password);
  HRESULT(STDMETHODCALLTYPE* GetText)(IInternetSourceInfo2* This, INETSOURCE_TEXT which, LPWSTR* text);
  HRESULT(STDMETHODCALLTYPE* GetLength)(IInternetSourceInfo2* This, ULONGLONG* length, BOOL* known);
  HRESULT(STDMETHODCALLTYPE* GetCounts)(IInternetSourceInfo2* This, ULONGLONG* stream, ULONGLONG* body);
  HRESULT(STDMETHODCALLTYPE* GetTransferState)
  (IInternetSourceInfo2* This, INETSOURCE_STATE* state, HRESULT* failure);
  HRESULT(STDMETHODCALLTYPE* GetTitle)
  (IInternetSourceInfo2* This, ULONG number, LPWSTR* title, LPWSTR* url, ULONGLONG* position);
  HRESULT(STDMETHODCALLTYPE* GetReconnects)(IInternetSourceInfo2* This, ULONG* count, ULONGLONG* gap_ms);
  HRESULT(STDMETHODCALLTYPE* SetMetadata)(IInternetSourceInfo2* This, BOOL wanted);
  HRESULT(STDMETHODCALLTYPE* SetReconnect)(IInternetSourceInfo2* This, BOOL enabled, ULONG max_attempts);
  HRESULT(STDMETHODCALLTYPE* SetUserAgent)(IInternetSourceInfo2* This, LPCWSTR agent);
  HRESULT(STDMETHODCALLTYPE* SetStartPosition)
  (IInternetSourceInfo2* This, ULONGLONG start, LPCWSTR validator);
  HRESULT(STDMETHODCALLTYPE* GetStartPosition)(IInternetSourceInfo2* This, ULONGLONG* start);
  HRESULT(STDMETHODCALLTYPE* GetValidator)
  (IInternetSourceInfo2* This, LPWSTR* validator, BOOL* accepts_ranges);
} IInternetSourceInfo2Vtbl;

struct IInternetSourceInfo2 {
  const IInternetSourceInfo2Vtbl* lpVtbl;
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
#define IInternetSourceInfo2_QueryInterface(This, riid, object) \
  ((This)->lpVtbl->QueryInterface(This, riid, object))
#define IInternetSourceInfo2_AddRef(This) ((This)->lpVtbl->AddRef(This))
#define IInternetSourceInfo2_Release(This) ((This)->lpVtbl->Release(This))
#define IInternetSourceInfo2_GetText(This, which, text) ((This)->lpVtbl->GetText(This, which, text))
#define IInternetSourceInfo2_GetLength(This, length, known) ((This)->lpVtbl->GetLength(This, length, known))
#define IInternetSourceInfo2_GetCounts(This, stream, body) ((This)->lpVtbl->GetCounts(This, stream, body))
#define IInternetSourceInfo2_GetTransferState(This, state, failure) \
  ((This)->lpVtbl->GetTransferState(This, state, failure))
#define IInternetSourceInfo2_GetTitle(This, number, title, url, position) \
  ((This)->lpVtbl->GetTitle(This, number, title, url, position))
#define IInternetSourceInfo2_GetReconnects(This, count, gap_ms) \
  ((This)->lpVtbl->GetReconnects(This, count, gap_ms))
#define IInternetSourceInfo2_SetMetadata(This, wanted) ((This)->lpVtbl->SetMetadata(This, wanted))
#define IInternetSourceInfo2_SetReconnect(This, enabled, max_attempts) \
  ((This)->lpVtbl->SetReconnect(This, enabled, max_attempts))
#define IInternetSourceInfo2_SetUserAgent(This, agent) ((This)->lpVtbl->SetUserAgent(This, agent))
#define IInternetSourceInfo2_SetStartPosition(This, start, validator) \
  ((This)->lpVtbl->SetStartPosition(This, start, validator))
#define IInternetSourceInfo2_GetStartPosition(This, start) ((This)->lpVtbl->GetStartPosition(This, start))
#define IInternetSourceInfo2_GetValidator(This, validator, accepts_ranges) \
  ((This)->lpVtbl->GetValidator(This, validator, accepts_ranges))
#endif

#endif

#undef INETSOURCE_GUID_CONSTANT

#endif /* INETSOURCE_INETSOURCE_H */
