/*
 * Forms the outer face of the live stream source: it creates and tears down the filter, hands out
 * its interfaces, stores settings and reports progress. The constructor gives the pin the
 * addresses of facts_ and station_; the pin's worker fills them as samples pass, and the getters
 * here read them. Settings change under load_lock_, while response_ and opening_ are used under
 * the state lock, so a status call or an abort does not depend on load_lock_.
 */
#include "source/internet_source_filter.h"

#include <new>

#include "source/http_response.h"
#include "source/internet_source_stream.h"
#include "source/printable_text.h"

namespace {

// The live pin's name; the registered pin is called "Output".
const WCHAR kStreamPinName[] = WSTR("Internet Source Filter Stream");

}  // namespace

// A pin that fails to build is reported through result, and the filter is returned all the same;
// the caller must look at both.
ComObject* InternetSourceFilter::Create(IUnknown* outer, HRESULT* result) {
  auto* filter = new (std::nothrow) InternetSourceFilter(outer, result);
  if (filter == nullptr) *result = E_OUTOFMEMORY;
  return filter;
}

InternetSourceFilter::InternetSourceFilter(IUnknown* outer, HRESULT* result)
    : SourceFilterBase(outer, CLSID_InternetSourceFilter),
      session_(nullptr),
      response_(nullptr),
      opening_(nullptr),
      metadata_(false),
      reconnect_(false),
      max_attempts_(0),
      load_called_(false),
      start_(0) {
  url_[0] = start_validator_[0] = 0;
  // Held while the pin enters itself in the base's pin array.
  platform::AutoLock hold(StateLock());
  // The pin enters itself in the pin array; it reports a failure through result.
  auto* pin = new (std::nothrow) InternetSourceStream(result, this, kStreamPinName, &facts_, &station_);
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
    // IInternetSourceInfo is reached through IInternetSourceInfo2, which extends it, so both
    // requests end at the same part of the object.
    return HandOutInterface(static_cast<IInternetSourceInfo*>(static_cast<IInternetSourceInfo2*>(this)), ppv);
  }
  if (IsEqualIID(riid, IID_IInternetSourceInfo2)) {
    return HandOutInterface(static_cast<IInternetSourceInfo2*>(this), ppv);
  }
  if (IsEqualIID(riid, IID_IAMOpenProgress)) {
    return HandOutInterface(static_cast<IAMOpenProgress*>(this), ppv);
  }
  if (IsEqualIID(riid, IID_ISupportErrorInfo)) {
    return HandOutInterface(static_cast<ISupportErrorInfo*>(this), ppv);
  }
  return SourceFilterBase::InnerQueryInterface(riid, ppv);
}

// The filter keeps no pointer to its pin. The cast relies on the pin made in the constructor being
// the first in the array; it gives null if there is none.
InternetSourceStream* InternetSourceFilter::Stream() { return static_cast<InternetSourceStream*>(PinAt(0)); }

HRESULT STDMETHODCALLTYPE InternetSourceFilter::GetTotalLength(ULONG* length) {
  return facts_.GetTotalLength(length);
}

HRESULT STDMETHODCALLTYPE InternetSourceFilter::GetContentType(LPWSTR* content_type) {
  return facts_.GetContentType(content_type);
}

HRESULT STDMETHODCALLTYPE InternetSourceFilter::GetHeaderLength(LONG* length) {
  if (length == nullptr) return E_INVALIDARG;
  *length = facts_.HeaderLength();
  return S_OK;
}

// An empty name is accepted, a null one is not. E_OUTOFMEMORY means that the text could not be
// stored.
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

HRESULT STDMETHODCALLTYPE InternetSourceFilter::GetText(INETSOURCE_TEXT which, LPWSTR* text) {
  return station_.CopyText(which, text);
}

HRESULT STDMETHODCALLTYPE InternetSourceFilter::GetLength(ULONGLONG* length, BOOL* known) {
  if (length == nullptr && known == nullptr) return E_INVALIDARG;
  platform::AutoLock hold(StateLock());
  // Looked up under the state lock, so the response cannot be replaced between the test and the
  // call to Length.
  const bool has_length = response_ != nullptr && response_->HasLength();
  if (length != nullptr) *length = has_length ? response_->Length() : 0;
  // Tells a length of 0 from an unknown one, since both give 0 in length.
  if (known != nullptr) *known = has_length ? TRUE : FALSE;
  return S_OK;
}

// stream counts what went into samples, after the metadata was split out; body counts what the
// server sent. With metadata in the stream, body is the larger. The two are read one after the
// other, so they may be a moment apart while the worker runs.
HRESULT STDMETHODCALLTYPE InternetSourceFilter::GetCounts(ULONGLONG* stream, ULONGLONG* body) {
  if (stream == nullptr && body == nullptr) return E_INVALIDARG;
  if (stream != nullptr) *stream = facts_.BytesReceived();
  if (body != nullptr) {
    // The response counts what it took from the server; Load replaces it under the lock.
    platform::AutoLock hold(StateLock());
    *body = response_ != nullptr ? response_->BodyBytes() : 0;
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE InternetSourceFilter::GetTransferState(INETSOURCE_STATE* state, HRESULT* failure) {
  if (state == nullptr) return E_INVALIDARG;
  // State always gets a place for the reason, as the caller may pass null for failure.
  HRESULT why = S_OK;
  *state = facts_.State(&why);
  if (failure != nullptr) *failure = why;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE InternetSourceFilter::GetTitle(ULONG number, LPWSTR* title, LPWSTR* url,
                                                         ULONGLONG* position) {
  return station_.CopyTitle(number, title, url, position);
}

HRESULT STDMETHODCALLTYPE InternetSourceFilter::GetReconnects(ULONG* count, ULONGLONG* gap_ms) {
  if (count == nullptr && gap_ms == nullptr) return E_INVALIDARG;
  // Both values are fetched into locals because either pointer may be null.
  ULONG drops = 0;
  ULONGLONG gaps = 0;
  facts_.Reconnects(&drops, &gaps);
  if (count != nullptr) *count = drops;
  if (gap_ms != nullptr) *gap_ms = gaps;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE InternetSourceFilter::SetMetadata(BOOL wanted) {
  platform::AutoLock loading(&load_lock_);
  metadata_ = wanted != FALSE;
  return S_OK;
}

// Both values change under one lock, so whoever holds load_lock_ sees them as a pair.
HRESULT STDMETHODCALLTYPE InternetSourceFilter::SetReconnect(BOOL enabled, ULONG max_attempts) {
  platform::AutoLock loading(&load_lock_);
  reconnect_ = enabled != FALSE;
  max_attempts_ = max_attempts;
  return S_OK;
}

// Null and the empty string both clear the stored agent. Works only until a session exists; after
// that it answers VFW_E_WRONG_STATE, even for the same text.
HRESULT STDMETHODCALLTYPE InternetSourceFilter::SetUserAgent(LPCWSTR agent) {
  platform::AutoLock loading(&load_lock_);
  // The session carries it, and the first Load opened that for good.
  if (session_ != nullptr) return VFW_E_WRONG_STATE;
  // A header line of the request: a line break in it would add fields of the caller's.
  for (const WCHAR* p = agent; p != nullptr && *p != 0; ++p) {
    // Refuses control characters: a tab (0x09) or a line feed (0x0A) fails, a space (0x20) passes.
    if (*p < 0x20 || *p == 0x7F) return E_INVALIDARG;
  }
  return user_agent_.Set(agent != nullptr && agent[0] != 0 ? agent : nullptr) ? S_OK : E_OUTOFMEMORY;
}

// current counts the bytes put into samples, as GetCounts does for stream, not those taken from
// the server.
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
  // A response that is still opening goes before the one in place. The state lock keeps the chosen
  // one from being replaced during Abort.
  HttpResponse* response = opening_ != nullptr ? opening_ : response_;
  return response != nullptr && response->Abort() ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE InternetSourceFilter::InterfaceSupportsErrorInfo(REFIID riid) {
  // SetLoadError records its texts under IFileSourceFilter, so that is the one interface to answer
  // S_OK for.
  return IsEqualIID(riid, IID_IFileSourceFilter) ? S_OK : S_FALSE;
}
