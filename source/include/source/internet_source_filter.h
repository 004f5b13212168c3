// InternetSourceFilter: the one creatable class of the library. A source filter with no
// input and one output pin (InternetSourceStream) that turns an HTTP URL into a stream
// of bytes for a downstream parser.
//
// - IFileSourceFilter::Load opens the WinINet session (once per filter) and an
//   HttpResponse for the URL, which sends one GET and waits for the head; the pin's
//   worker then reads the body from that response. A failed Load leaves an error object
//   (ISupportErrorInfo) saying why in words.
// - IInternetSourceInfo takes credentials from the host and reports the stream's facts
//   (StreamFacts: the body's length, what the first buffer showed).
// - IAMOpenProgress reports the total and the bytes received, and AbortOperation ends
//   the transfer (the bytes read so far still go downstream, then end-of-stream).
//
// Threads:
// - the host makes the interface calls;
// - the pin's worker reads the response and writes the stream's facts;
// - WinINet's threads call the status callback.
// Load is refused unless the filter is stopped, so the response the worker reads is
// never replaced under it. Load holds the state lock only to look at the state and to
// put the new response in place, not while it waits for the server; a load lock
// serialises Loads and the credential setters.
#pragma once

#include <atomic>

#include "framework/media_type.h"
#include "framework/source_filter_base.h"
#include "platform/platform.h"
#include "source/internet_source_ids.h"
#include "source/secret_text.h"
#include "source/stream_facts.h"
#include "source/url_target.h"

class HttpResponse;
class InternetSourceStream;

class InternetSourceFilter : public SourceFilterBase,
                             public IFileSourceFilter,
                             public IInternetSourceInfo,
                             public IAMOpenProgress,
                             public ISupportErrorInfo {
 public:
  // The creation function of the class table's row.
  static ComObject* Create(IUnknown* outer, HRESULT* result);

  // The longest URL the filter keeps, in characters.
  static constexpr int kMaxUrlChars = UrlTarget::kMaxUrlChars;

  InternetSourceFilter(IUnknown* outer, HRESULT* result);
  ~InternetSourceFilter() override;

  // IFileSourceFilter, IInternetSourceInfo, IAMOpenProgress and ISupportErrorInfo, then
  // the filter base's.
  HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID riid, void** ppv) override;

  IMPLEMENT_FORWARDING_IUNKNOWN

  // IFileSourceFilter
  HRESULT STDMETHODCALLTYPE Load(LPCOLESTR url, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* url, AM_MEDIA_TYPE* type) override;
  // IInternetSourceInfo
  HRESULT STDMETHODCALLTYPE GetTotalLength(ULONG* length) override;
  HRESULT STDMETHODCALLTYPE GetContentType(LPWSTR* content_type) override;
  HRESULT STDMETHODCALLTYPE GetHeaderLength(LONG* length) override;
  HRESULT STDMETHODCALLTYPE SetUserName(LPCWSTR user_name) override;
  HRESULT STDMETHODCALLTYPE SetPassword(LPCWSTR password) override;
  // IAMOpenProgress
  HRESULT STDMETHODCALLTYPE QueryProgress(LONGLONG* total, LONGLONG* current) override;
  HRESULT STDMETHODCALLTYPE AbortOperation() override;
  // ISupportErrorInfo: S_OK for IFileSourceFilter, whose Load sets error objects.
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override;

 private:
  InternetSourceStream* Stream();
  // Opens the session on the first Load; false when it cannot be.
  bool OpenSession();

  WCHAR url_[kMaxUrlChars + 1];          // the URL last given to Load
  platform::CriticalSection load_lock_;  // serialises Load with itself and with the credential setters
  HINTERNET session_;                    // from InternetOpenW, created by the first Load
  HttpResponse* response_;               // the last Load's response (owned), or null
  HttpResponse* opening_;                // the response a Load is opening, under the state lock; not owned
  SecretText user_name_;                 // set by SetUserName, or none
  SecretText password_;                  // set by SetPassword, or none
  StreamFacts facts_;                    // content type, length, header length and bytes delivered
  MediaType loaded_type_;                // the media type given to Load, or the default one
};
