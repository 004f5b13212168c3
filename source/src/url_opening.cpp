// IFileSourceFilter: opening the URL over HTTP, and handing it back.
#include <new>

#include "source/http_response.h"
#include "source/internet_source_filter.h"
#include "source/internet_source_stream.h"
#include "source/load_support.h"

bool InternetSourceFilter::OpenSession() {
  if (session_ == nullptr) {
    const WCHAR* agent = user_agent_.Get() != nullptr ? user_agent_.Get() : kInternetSourceUserAgent;
    session_ = OpenInternetSession(agent, user_name_.Get(), password_.Get());
  }
  return session_ != nullptr;
}

HRESULT STDMETHODCALLTYPE InternetSourceFilter::Load(LPCOLESTR url, const AM_MEDIA_TYPE* type) {
  if (url == nullptr) return S_OK;
  // A longer URL would be stored cut, and the request would go to the wrong resource.
  if (lstrlenW(url) > kMaxUrlChars) {
    SetLoadError(WSTR("the URL is too long"));
    return E_INVALIDARG;
  }
  // Loads are serialised with each other. The state lock is held only to look at the
  // state and to put the new response in place, never across the network wait, so Stop,
  // QueryInterface and GetCurFile on other threads do not wait for the server.
  platform::AutoLock loading(&load_lock_);
  // A start position is the next Load's alone: one that fails leaves the filter to load
  // from the start.
  const ULONGLONG start = start_;
  WCHAR validator[256];
  lstrcpynW(validator, start_validator_, 256);
  {
    platform::AutoLock hold(StateLock());
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    load_called_ = true;
    start_ = 0;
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

  if (!OpenSession()) {
    SetLoadError(WSTR("the HTTP client could not be started"));
    return E_FAIL;
  }
  auto* response = new (std::nothrow) HttpResponse(session_);
  if (response == nullptr) return E_OUTOFMEMORY;
  HttpResponse::LiveOptions live;
  live.metadata = metadata_;
  live.reconnect = reconnect_;
  live.max_attempts = max_attempts_;
  response->SetLiveOptions(live, Stream()->DropObserver());
  if (start > 0) response->SetStart(start, validator);
  {
    platform::AutoLock hold(StateLock());
    opening_ = response;  // AbortOperation reaches it while it waits
  }
  HRESULT hr = response->Open(url_, user_name_.Get(), password_.Get());

  platform::AutoLock hold(StateLock());
  opening_ = nullptr;
  // The worker reads the current response: it is replaced only while no worker runs.
  if (!IsStopped()) {
    delete response;
    return VFW_E_NOT_STOPPED;
  }
  Stream()->SetResponse(nullptr, false);
  delete response_;
  response_ = nullptr;
  facts_.ClearLength();
  station_.Clear();
  if (FAILED(hr)) {
    SetLoadError(response->FailureText());
    delete response;
    return hr == E_ABORT || hr == E_OUTOFMEMORY || hr == INETSOURCE_E_START_REFUSED ? hr : E_FAIL;
  }
  response_ = response;
  Stream()->SetResponse(response, metadata_);
  station_.TakeHead(response->Fields());
  facts_.Loaded(response->HasLength() ? response->Length() : 0, response->Start());
  SetErrorInfo(0, nullptr);  // an earlier failure's reason no longer applies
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
