// IFileSourceFilter: opening the URL over HTTP, and handing it back.
#include <new>
#include <utility>

#include "source/internet_source_filter.h"
#include "source/internet_source_stream.h"
#include "source/request_completion.h"

namespace {

const WCHAR kUserAgent[] = WSTR("Halvoran Internet Source Filter/1.0");
const WCHAR kVerb[] = WSTR("GET");
const WCHAR kEmptyReferrer[] = WSTR("");
// Reload, keep the connection, and no cached copy (Pragma: no-cache).
constexpr DWORD kRequestFlags =
    INTERNET_FLAG_RELOAD | INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_PRAGMA_NOCACHE;
constexpr DWORD kComponentChars = 1024;
// Limits on the network waits: establishing the connection, and a response that sends
// nothing for this long (before its head or in its body). Some WinINets wait without a
// limit unless told, and Load waits for the head.
constexpr DWORD kConnectTimeoutMs = 60000;
constexpr DWORD kReceiveTimeoutMs = 30000;

DWORD BytesWithTerminator(const WCHAR* text) {
  return static_cast<DWORD>((lstrlenW(text) + 1) * sizeof(WCHAR));
}

// A request whose final response is not a success carries no media.
bool ResponseIsSuccess(HINTERNET request) {
  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr)) {
    return false;
  }
  return status >= 200 && status <= 299;
}

// Sends the request and waits for the response's head; WinINet's time-outs bound the wait.
bool SendRequest(HINTERNET request, RequestCompletion* completion) {
  completion->Arm(/*interruptible=*/false);
  if (HttpSendRequestW(request, nullptr, 0, nullptr, 0)) return true;
  if (GetLastError() != ERROR_IO_PENDING) return false;
  completion->MarkPending();
  completion->Wait(/*interruptible=*/false);
  return completion->Succeeded();
}

}  // namespace

void InternetSourceFilter::CloseRequest() {
  HINTERNET request = nullptr;
  RequestCompletion* completion = nullptr;
  std::swap(request, request_);
  std::swap(completion, completion_);
  // A call still pending on the request ends with the handle; the handle's reference on
  // the completion goes with its last callback.
  if (request != nullptr) InternetCloseHandle(request);
  if (completion != nullptr) completion->Release();
}

HRESULT STDMETHODCALLTYPE InternetSourceFilter::Load(LPCOLESTR url, const AM_MEDIA_TYPE* type) {
  if (url == nullptr) return S_OK;
  // A longer URL would be stored cut, and the request would go to the wrong resource.
  if (lstrlenW(url) > kMaxUrlChars) return E_INVALIDARG;
  // Loads are serialised with each other. The state lock is held only to look at the
  // state and to put the new request in place, never across the network wait, so Stop,
  // QueryInterface and GetCurFile on other threads do not wait for the server.
  platform::AutoLock loading(&load_lock_);
  {
    platform::AutoLock hold(StateLock());
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    lstrcpynW(url_, url, kMaxUrlChars + 1);
    MediaType loaded;
    if (type != nullptr) {
      loaded = *type;
    } else {
      loaded.SetMajorType(MEDIATYPE_Stream);
      loaded.SetMinorType(GUID_NULL);
    }
    loaded_type_ = loaded;
  }

  if (session_ == nullptr) {
    session_ = InternetOpenW(kUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, INTERNET_FLAG_ASYNC);
    if (session_ == nullptr) return E_FAIL;
    // Handles opened later start with the callback.
    if (InternetSetStatusCallbackW(session_, &RequestCompletion::StatusCallback) ==
        INTERNET_INVALID_STATUS_CALLBACK) {
      InternetCloseHandle(session_);
      session_ = nullptr;
      return E_FAIL;
    }
    // The session's proxy credentials are fixed when it is created.
    if (user_name_ != nullptr) {
      InternetSetOptionW(session_, INTERNET_OPTION_PROXY_USERNAME, user_name_,
                         BytesWithTerminator(user_name_));
    }
    if (password_ != nullptr) {
      InternetSetOptionW(session_, INTERNET_OPTION_PROXY_PASSWORD, password_, BytesWithTerminator(password_));
    }
  }

  HINTERNET connection = nullptr;
  HINTERNET request = nullptr;
  RequestCompletion* completion = nullptr;
  HRESULT hr = OpenRequest(&connection, &request, &completion);

  platform::AutoLock hold(StateLock());
  // The worker reads the current request: it is replaced only while no worker runs.
  if (!IsStopped()) {
    if (request != nullptr) InternetCloseHandle(request);
    if (completion != nullptr) completion->Release();
    if (connection != nullptr) InternetCloseHandle(connection);
    return VFW_E_NOT_STOPPED;
  }
  CloseRequest();
  // Each Load makes a new connection; the old one would otherwise live as long as the
  // session.
  if (connection_ != nullptr) InternetCloseHandle(connection_);
  connection_ = connection;
  request_ = request;
  completion_ = completion;
  total_length_ = 0;
  if (FAILED(hr)) return hr;
  Stream()->ResetByteCount();
  return S_OK;
}

HRESULT InternetSourceFilter::OpenRequest(HINTERNET* connection, HINTERNET* request,
                                          RequestCompletion** completion) {
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof(parts);
  WCHAR host[kComponentChars];
  // The path may be as long as the URL: a long signed URL is still fetched.
  WCHAR path[kMaxUrlChars + 1];
  parts.lpszHostName = host;
  parts.dwHostNameLength = kComponentChars;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = kMaxUrlChars + 1;
  if (!InternetCrackUrlW(url_, static_cast<DWORD>(lstrlenW(url_) + 1), 0, &parts)) return E_FAIL;

  // An https URL goes over TLS: plain HTTP to a TLS port can only fail, and would send
  // the credentials unprotected.
  DWORD flags = kRequestFlags;
  if (parts.nScheme == INTERNET_SCHEME_HTTPS) flags |= INTERNET_FLAG_SECURE;

  *connection =
      InternetConnectW(session_, host, parts.nPort, user_name_, password_, INTERNET_SERVICE_HTTP, flags, 0);
  if (*connection == nullptr) return E_FAIL;
  auto* signal = new (std::nothrow) RequestCompletion;
  if (signal == nullptr) return E_OUTOFMEMORY;
  HINTERNET opened = HttpOpenRequestW(*connection, kVerb, path, nullptr, kEmptyReferrer, nullptr, flags,
                                      reinterpret_cast<DWORD_PTR>(signal));
  if (opened == nullptr) {
    signal->Release();
    return E_FAIL;
  }
  signal->AddRef();  // the handle's, given back by its closing callback (which only a close brings)
  DWORD connect_timeout = kConnectTimeoutMs;
  DWORD receive_timeout = kReceiveTimeoutMs;
  InternetSetOptionW(opened, INTERNET_OPTION_CONNECT_TIMEOUT, &connect_timeout, sizeof(connect_timeout));
  InternetSetOptionW(opened, INTERNET_OPTION_RECEIVE_TIMEOUT, &receive_timeout, sizeof(receive_timeout));
  // A request that cannot be sent, or an error page, must not look like a stream.
  if (!SendRequest(opened, signal) || !ResponseIsSuccess(opened)) {
    InternetCloseHandle(opened);
    signal->Release();
    return E_FAIL;
  }
  *request = opened;
  *completion = signal;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE InternetSourceFilter::GetCurFile(LPOLESTR* url, AM_MEDIA_TYPE* type) {
  // Load replaces the URL and the media type under the state lock; without it a copy
  // could be torn or read a format block being freed.
  platform::AutoLock hold(StateLock());
  if (url != nullptr) {
    int chars = lstrlenW(url_) + 1;
    *url = static_cast<LPOLESTR>(CoTaskMemAlloc(sizeof(WCHAR) * chars));
    if (*url != nullptr) lstrcpynW(*url, url_, chars);
  }
  if (type != nullptr) DeepCopyMediaType(type, &loaded_type_);
  return S_OK;
}
