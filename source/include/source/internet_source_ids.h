// The internet source filter's class identifier and its custom interface.
#pragma once

#include "platform/platform.h"

// {F07F3D71-F0B7-476C-A415-A8C33BF5B856}
inline constexpr CLSID CLSID_InternetSourceFilter = {
    0xF07F3D71, 0xF0B7, 0x476C, {0xA4, 0x15, 0xA8, 0xC3, 0x3B, 0xF5, 0xB8, 0x56}};
// {96D5BE58-81C9-46D0-BEE1-5BD5EEBE8789}
inline constexpr IID IID_IInternetSourceInfo = {
    0x96D5BE58, 0x81C9, 0x46D0, {0xBE, 0xE1, 0x5B, 0xD5, 0xEE, 0xBE, 0x87, 0x89}};

// What the host sets on the filter and reads back from it.
struct IInternetSourceInfo : IUnknown {
  // Always 0 after a Load.
  virtual HRESULT STDMETHODCALLTYPE GetTotalLength(ULONG* length) = 0;
  // The sniffed content type, in task memory the caller frees; E_FAIL before one is known.
  virtual HRESULT STDMETHODCALLTYPE GetContentType(LPWSTR* content_type) = 0;
  // The length of the stream's leading container header (an Ogg stream's first page).
  virtual HRESULT STDMETHODCALLTYPE GetHeaderLength(LONG* length) = 0;
  // Credentials, used by the next Load: for the proxy and for the server.
  virtual HRESULT STDMETHODCALLTYPE SetUserName(LPCWSTR user_name) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPassword(LPCWSTR password) = 0;
};

// The friendly name of the filter, in registration and as its class name.
inline constexpr const WCHAR* kInternetSourceFilterName = WSTR("Halvoran Internet Source Filter");
