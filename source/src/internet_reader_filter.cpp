/*
 * Serves one HTTP resource of known length to a DirectShow parser that reads it by position. Load
 * opens the request, picks a subtype from the first bytes, moves both into a ReaderDownload and
 * gives that to the single output pin, whose readers take their data from it. load_lock_ is held
 * for the whole of a Load and keeps other loads and credential changes out; state_lock_ is taken
 * second and let go before the network is used, so AbortOperation can get in. The filter owns the
 * pin, the download and the session.
 */
#include "source/internet_reader_filter.h"

#include <new>

#include "source/failure_text.h"
#include "source/http_response.h"
#include "source/internet_reader_pin.h"
#include "source/internet_source_setup.h"
#include "source/load_support.h"
#include "source/reader_download.h"
#include "source/stream_subtype.h"
#include "source/wide_text.h"

// Returns the object even when its pin could not be allocated: that failure shows in result alone.
// No success code is written here, so the caller sets one beforehand.
ComObject* InternetReaderFilter::Create(IUnknown* outer, HRESULT* result) {
  auto* filter = new (std::nothrow) InternetReaderFilter(outer, result);
  if (filter == nullptr) *result = E_OUTOFMEMORY;
  return filter;
}

InternetReaderFilter::InternetReaderFilter(IUnknown* outer, HRESULT* result)
    : FilterBase(outer, &state_lock_, CLSID_InternetReader),
      pin_(nullptr),
      session_(nullptr),
      download_(nullptr),
      opening_(nullptr) {
  url_[0] = 0;
  loaded_type_.SetMajorType(MEDIATYPE_Stream);
  loaded_type_.SetMinorType(GUID_NULL);
  // The pin shares the filter's state_lock_, so one lock covers the state of both.
  pin_ = new (std::nothrow) InternetReaderPin(this, &state_lock_);
  if (pin_ == nullptr) *result = E_OUTOFMEMORY;
}

InternetReaderFilter::~InternetReaderFilter() {
  // The pin's queue reads from the download: it goes first.
  delete pin_;
  // The download was built on the session handle, so it goes before that is closed.
  delete download_;
  if (session_ != nullptr) InternetCloseHandle(session_);
}

HRESULT STDMETHODCALLTYPE InternetReaderFilter::InnerQueryInterface(REFIID riid, void** ppv) {
  if (IsEqualIID(riid, IID_IFileSourceFilter))
    return HandOutInterface(static_cast<IFileSourceFilter*>(this), ppv);
  if (IsEqualIID(riid, IID_IInternetSourceInfo)) {
    return HandOutInterface(static_cast<IInternetSourceInfo*>(this), ppv);
  }
  if (IsEqualIID(riid, IID_IAMOpenProgress))
    return HandOutInterface(static_cast<IAMOpenProgress*>(this), ppv);
  if (IsEqualIID(riid, IID_ISupportErrorInfo))
    return HandOutInterface(static_cast<ISupportErrorInfo*>(this), ppv);
  return FilterBase::InnerQueryInterface(riid, ppv);
}

PinBase* InternetReaderFilter::PinAt(LONG index) { return index == 0 ? pin_ : nullptr; }

const FilterSetup* InternetReaderFilter::SetupRecord() { return &InternetReaderSetup; }

HRESULT STDMETHODCALLTYPE InternetReaderFilter::FindPin(LPCWSTR id, IPin** pin) {
  if (pin == nullptr || id == nullptr) return E_POINTER;
  *pin = nullptr;
  // This is the id that InternetReaderPin::QueryId gives out; the two must change together, or a
  // pin's own id no longer finds it.
  if (pin_ == nullptr || !SameText(id, WSTR("1"))) return VFW_E_NOT_FOUND;
  *pin = pin_->PinInterface();
  (*pin)->AddRef();
  return S_OK;
}

// Opens the request and fills head, with count telling how many bytes are in it. It waits for the
// network, so it is called without state_lock_; Load's load_lock_ keeps url_ and the credentials
// unchanged meanwhile. Each failure leaves an error text before it returns. head needs room for
// kSniffBytes, content_type for kContentTypeChars.
HRESULT InternetReaderFilter::Open(HttpResponse* response, BYTE* head, DWORD* count, WCHAR* content_type) {
  *count = 0;
  content_type[0] = 0;
  response->SetWindow(ReaderDownload::kWindowBytes);
  HRESULT hr = response->Open(url_, user_name_.Get(), password_.Get());
  if (FAILED(hr)) {
    SetLoadError(response->FailureText());
    // A cancel and a lack of memory keep their codes; other failures become E_FAIL, with the
    // detail in the text.
    return hr == E_ABORT || hr == E_OUTOFMEMORY ? hr : E_FAIL;
  }
  if (!response->HasLength()) {
    SetLoadError(
        WSTR("the resource has no length (a live stream?), so it cannot be read at positions: the internet "
             "source filter plays live streams"));
    return VFW_E_UNSUPPORTED_STREAM;
  }
  // The server's type, while its head is at hand: the subtype's when the bytes do not tell.
  response->Fields().Text(HTTP_QUERY_CONTENT_TYPE, content_type, kContentTypeChars);
  // The first bytes tell the subtype; a body shorter than that is read whole.
  while (*count < kSniffBytes && *count < response->Length()) {
    DWORD got = 0;
    HRESULT failure = S_OK;
    // A read may give less than was asked, so each one asks for the rest: with 10 bytes in hand it
    // writes at head + 10 and asks for kSniffBytes - 10.
    HttpResponse::ReadEnd end = response->Read(head + *count, kSniffBytes - *count, &got, &failure);
    if (end == HttpResponse::ReadEnd::kBytes) {
      *count += got;
      continue;
    }
    if (end == HttpResponse::ReadEnd::kFailed) {
      WCHAR words[128];
      // An HRESULT made from a Win32 error holds the error number in its low 16 bits: 0x80072EE2
      // gives 0x2EE2, which is 12002.
      WideText(words, 128).Append(FailureTextOf(static_cast<DWORD>(failure & 0xFFFF)));
      SetLoadError(words);
      return failure;
    }
    // The end before the length's is an abort.
    SetLoadError(WSTR("the operation was cancelled"));
    return E_ABORT;
  }
  return S_OK;
}

// Builds the new download beside the old one and swaps it in at the end, so a Load that fails
// leaves the former download and loaded_type_ in place.
HRESULT STDMETHODCALLTYPE InternetReaderFilter::Load(LPCOLESTR url, const AM_MEDIA_TYPE* type) {
  if (url == nullptr) return E_POINTER;
  // A URL of exactly kMaxUrlChars passes; the copy below allows one more for the terminator.
  if (lstrlenW(url) > kMaxUrlChars) {
    SetLoadError(WSTR("the URL is too long"));
    return E_INVALIDARG;
  }
  platform::AutoLock loading(&load_lock_);
  {
    platform::AutoLock hold(&state_lock_);
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    // A connected parser reads from the download: it is not replaced under it.
    if (pin_->IsConnected()) return VFW_E_ALREADY_CONNECTED;
    // GetCurFile reads url_ under state_lock_, so it is written under it. The rest of Load reads
    // it under load_lock_ alone, as no other method writes it.
    lstrcpynW(url_, url, kMaxUrlChars + 1);
  }
  // Opened once and kept for later Loads: credentials changed afterwards reach the requests, not
  // the session.
  if (session_ == nullptr)
    session_ = OpenInternetSession(kInternetSourceUserAgent, user_name_.Get(), password_.Get());
  if (session_ == nullptr) {
    SetLoadError(WSTR("the HTTP client could not be started"));
    return E_FAIL;
  }
  auto* response = new (std::nothrow) HttpResponse(session_);
  auto* download = new (std::nothrow) ReaderDownload(session_);
  BYTE* head = new (std::nothrow) BYTE[kSniffBytes];
  if (response == nullptr || download == nullptr || head == nullptr) {
    delete response;
    delete download;
    delete[] head;
    return E_OUTOFMEMORY;
  }
  {
    platform::AutoLock hold(&state_lock_);
    opening_ = response;  // AbortOperation reaches it while it waits
  }
  DWORD count = 0;
  WCHAR content_type[kContentTypeChars];
  HRESULT hr = Open(response, head, &count, content_type);
  {
    // Cleared before the response is deleted or handed on, so AbortOperation cannot reach it after
    // that.
    platform::AutoLock hold(&state_lock_);
    opening_ = nullptr;
  }
  // The stock parsers choose by the subtype: from the first bytes, and the server's
  // Content-Type where the bytes alone do not tell.
  GUID subtype = GUID_NULL;
  if (SUCCEEDED(hr)) {
    subtype = SubtypeOf(head, count, content_type[0] != 0 ? content_type : nullptr);
    // The response is given up whether or not Start succeeds, so the delete below then acts on
    // null. head stays with Load, which frees it on each path.
    hr = download->Start(response, head, count, url_, user_name_.Get(), password_.Get());
    response = nullptr;  // the download's now
    if (FAILED(hr)) SetLoadError(WSTR("the reader could not start its download"));
  }
  delete response;
  if (FAILED(hr)) {
    delete download;
    delete[] head;
    return hr;
  }

  MediaType offered;
  // A caller's stream type wins over the subtype found, even if its own subtype is GUID_NULL; a
  // type of another major type is ignored.
  if (type != nullptr && IsEqualGUID(type->majortype, MEDIATYPE_Stream)) {
    offered = *type;
  } else {
    offered.SetMajorType(MEDIATYPE_Stream);
    offered.SetMinorType(subtype);
  }
  platform::AutoLock hold(&state_lock_);
  // state_lock_ was free during the network work, so the filter may have been started or connected
  // since the first check.
  if (!IsStopped() || pin_->IsConnected()) {
    delete download;
    delete[] head;
    return !IsStopped() ? VFW_E_NOT_STOPPED : VFW_E_ALREADY_CONNECTED;
  }
  // The pin gets the new pointer before the old download is deleted, so it does not keep a freed
  // one.
  pin_->SetDownload(download, offered);
  delete download_;
  download_ = download;
  loaded_type_ = offered;
  facts_.Loaded(download->Length());
  facts_.StartRun();
  REFERENCE_TIME start = 0;
  REFERENCE_TIME end = 0;
  // The head counts as the first sample of the run; its times are not used.
  facts_.TakeSample(head, count, &start, &end);
  delete[] head;
  SetErrorInfo(0, nullptr);  // an earlier failure's reason no longer applies
  return S_OK;
}

HRESULT STDMETHODCALLTYPE InternetReaderFilter::GetCurFile(LPOLESTR* url, AM_MEDIA_TYPE* type) {
  platform::AutoLock hold(&state_lock_);
  if (url != nullptr) {
    // Counts the terminator: a URL of 20 characters takes 21, or 42 bytes, which the caller frees
    // with CoTaskMemFree.
    int chars = lstrlenW(url_) + 1;
    *url = static_cast<LPOLESTR>(CoTaskMemAlloc(sizeof(WCHAR) * chars));
    if (*url != nullptr) lstrcpynW(*url, url_, chars);
  }
  if (type != nullptr) DeepCopyMediaType(type, &loaded_type_);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE InternetReaderFilter::GetTotalLength(ULONG* length) {
  return facts_.GetTotalLength(length);
}

HRESULT STDMETHODCALLTYPE InternetReaderFilter::GetContentType(LPWSTR* content_type) {
  return facts_.GetContentType(content_type);
}

HRESULT STDMETHODCALLTYPE InternetReaderFilter::GetHeaderLength(LONG* length) {
  if (length == nullptr) return E_INVALIDARG;
  *length = facts_.HeaderLength();
  return S_OK;
}

// Waits while a Load runs, since that holds load_lock_ to its end; the new name then serves the
// next Load.
HRESULT STDMETHODCALLTYPE InternetReaderFilter::SetUserName(LPCWSTR user_name) {
  if (user_name == nullptr) return E_INVALIDARG;
  platform::AutoLock loading(&load_lock_);
  return user_name_.Set(user_name) ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE InternetReaderFilter::SetPassword(LPCWSTR password) {
  if (password == nullptr) return E_INVALIDARG;
  platform::AutoLock loading(&load_lock_);
  return password_.Set(password) ? S_OK : E_OUTOFMEMORY;
}

// Both numbers are 0 until a Load has succeeded. During a later Load they still describe the
// former download.
HRESULT STDMETHODCALLTYPE InternetReaderFilter::QueryProgress(LONGLONG* total, LONGLONG* current) {
  if (total == nullptr && current == nullptr) return E_INVALIDARG;
  platform::AutoLock hold(&state_lock_);
  ULONGLONG length = download_ != nullptr ? download_->Length() : 0;
  ULONGLONG received = download_ != nullptr ? download_->Available() : 0;
  if (total != nullptr) *total = static_cast<LONGLONG>(length);
  if (current != nullptr) *current = static_cast<LONGLONG>(received);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE InternetReaderFilter::AbortOperation() {
  platform::AutoLock hold(&state_lock_);
  // A Load that is opening is cancelled first, and the former download is then left alone. S_FALSE
  // means that nothing was cancelled.
  if (opening_ != nullptr) return opening_->Abort() ? S_OK : S_FALSE;
  if (download_ == nullptr) return S_FALSE;
  download_->Abort();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE InternetReaderFilter::InterfaceSupportsErrorInfo(REFIID riid) {
  return IsEqualIID(riid, IID_IFileSourceFilter) ? S_OK : S_FALSE;
}
