#include "source/internet_source_filter.h"

#include <new>

#include "source/http_response.h"
#include "source/internet_source_stream.h"
#include "source/printable_text.h"

namespace {

// The live pin's name; the registered pin is called "Output".
const WCHAR kStreamPinName[] = WSTR("Internet Source Filter Stream");

}  // namespace

ComObject* InternetSourceFilter::Create(IUnknown* outer, HRESULT* result) {
  auto* filter = new (std::nothrow) InternetSourceFilter(outer, result);
  if (filter == nullptr) *result = E_OUTOFMEMORY;
  return filter;
}

InternetSourceFilter::InternetSourceFilter(IUnknown* outer, HRESULT* result)
    : SourceFilterBase(outer, CLSID_InternetSourceFilter),
      session_(nullptr),
      response_(nullptr),
      opening_(nullptr) {
  url_[0] = 0;
  platform::AutoLock hold(StateLock());
  // The pin enters itself in the pin array; it reports a failure through result.
  auto* pin = new (std::nothrow) InternetSourceStream(result, this, kStreamPinName, &facts_);
  if (pin == nullptr) *result = E_OUTOFMEMORY;
}

InternetSourceFilter::~InternetSourceFilter() {
  // The worker reads the response: it must be gone before the handles are closed.
  Stop();
  delete response_;
  if (session_ != nullptr) InternetCloseHandle(session_);
}

HRESULT STDMETHODCALLTYPE InternetSourceFilter::InnerQueryInterface(REFIID riid, void** ppv) {
  platform::AutoLock hold(StateLock());
  if (IsEqualIID(riid, IID_IFileSourceFilter)) {
    return HandOutInterface(static_cast<IFileSourceFilter*>(this), ppv);
  }
  if (IsEqualIID(riid, IID_IInternetSourceInfo)) {
    return HandOutInterface(static_cast<IInternetSourceInfo*>(this), ppv);
  }
  if (IsEqualIID(riid, IID_IAMOpenProgress)) {
    return HandOutInterface(static_cast<IAMOpenProgress*>(this), ppv);
  }
  if (IsEqualIID(riid, IID_ISupportErrorInfo)) {
    return HandOutInterface(static_cast<ISupportErrorInfo*>(this), ppv);
  }
  return SourceFilterBase::InnerQueryInterface(riid, ppv);
}

InternetSourceStream* InternetSourceFilter::Stream() { return static_cast<InternetSourceStream*>(PinAt(0)); }

HRESULT STDMETHODCALLTYPE InternetSourceFilter::GetTotalLength(ULONG* length) {
  if (length == nullptr) return E_INVALIDARG;
  // A length that does not fit is as good as unknown to a 32-bit caller.
  ULONGLONG total = facts_.Length();
  *length = total <= 0xFFFFFFFFull ? static_cast<ULONG>(total) : 0;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE InternetSourceFilter::GetContentType(LPWSTR* content_type) {
  const WCHAR* known = facts_.ContentType();
  if (known == nullptr) return E_FAIL;
  if (content_type == nullptr) return E_INVALIDARG;
  int chars = lstrlenW(known) + 1;
  *content_type = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof(WCHAR) * chars));
  if (*content_type != nullptr) lstrcpynW(*content_type, known, chars);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE InternetSourceFilter::GetHeaderLength(LONG* length) {
  if (length == nullptr) return E_INVALIDARG;
  *length = facts_.HeaderLength();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE InternetSourceFilter::SetUserName(LPCWSTR user_name) {
  if (user_name == nullptr) return E_INVALIDARG;
  platform::AutoLock loading(&load_lock_);
  return user_name_.Set(user_name) ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE InternetSourceFilter::SetPassword(LPCWSTR password) {
  if (password == nullptr) return E_INVALIDARG;
  platform::AutoLock loading(&load_lock_);
  return password_.Set(password) ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE InternetSourceFilter::QueryProgress(LONGLONG* total, LONGLONG* current) {
  if (total == nullptr && current == nullptr) return E_INVALIDARG;
  if (total != nullptr) *total = static_cast<LONGLONG>(facts_.Length());
  if (current != nullptr) *current = static_cast<LONGLONG>(facts_.BytesReceived());
  return S_OK;
}

HRESULT STDMETHODCALLTYPE InternetSourceFilter::AbortOperation() {
  // Never waits for the network: the response only marks itself and cuts its wait short;
  // the worker (or the Load that is opening) then ends the transfer.
  platform::AutoLock hold(StateLock());
  HttpResponse* response = opening_ != nullptr ? opening_ : response_;
  return response != nullptr && response->Abort() ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE InternetSourceFilter::InterfaceSupportsErrorInfo(REFIID riid) {
  return IsEqualIID(riid, IID_IFileSourceFilter) ? S_OK : S_FALSE;
}
