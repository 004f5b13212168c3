#include "source/load_support.h"

#include "source/internet_source_ids.h"
#include "source/printable_text.h"
#include "source/request_completion.h"
#include "source/wide_text.h"

namespace {

DWORD BytesWithTerminator(const WCHAR* text) {
  return static_cast<DWORD>((lstrlenW(text) + 1) * sizeof(WCHAR));
}

}  // namespace

HINTERNET OpenInternetSession(const WCHAR* proxy_user, const WCHAR* proxy_password) {
  HINTERNET session = InternetOpenW(kInternetSourceUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr,
                                    INTERNET_FLAG_ASYNC);
  if (session == nullptr) return nullptr;
  // Handles opened later start with the callback.
  if (InternetSetStatusCallbackW(session, &RequestCompletion::StatusCallback) == INTERNET_INVALID_STATUS_CALLBACK) {
    InternetCloseHandle(session);
    return nullptr;
  }
  // The session's proxy credentials are fixed when it is created. The option's buffer is
  // only read.
  if (proxy_user != nullptr) {
    InternetSetOptionW(session, INTERNET_OPTION_PROXY_USERNAME, const_cast<WCHAR*>(proxy_user),
                       BytesWithTerminator(proxy_user));
  }
  if (proxy_password != nullptr) {
    InternetSetOptionW(session, INTERNET_OPTION_PROXY_PASSWORD, const_cast<WCHAR*>(proxy_password),
                       BytesWithTerminator(proxy_password));
  }
  return session;
}

void SetLoadError(const WCHAR* text) {
  ICreateErrorInfo* creator = nullptr;
  if (FAILED(CreateErrorInfo(&creator)) || creator == nullptr) return;
  // The text may hold a server's words (an error status's reason phrase).
  WCHAR description[256];
  WideText printable(description, sizeof(description) / sizeof(description[0]));
  AppendPrintable(text, &printable);
  creator->SetGUID(IID_IFileSourceFilter);
  creator->SetDescription(description);
  IErrorInfo* info = nullptr;
  if (SUCCEEDED(creator->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info))) && info != nullptr) {
    SetErrorInfo(0, info);
    info->Release();
  }
  creator->Release();
}
