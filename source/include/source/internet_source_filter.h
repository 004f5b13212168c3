// InternetSourceFilter: the one creatable class of the library. A source filter with no
// input and one output pin (InternetSourceStream) that turns an HTTP URL into a stream
// of bytes for a downstream parser.
//
// IFileSourceFilter::Load opens the WinINet session (once per filter), a connection and
// one GET request for the URL and sends it; the pin's worker then reads the response
// body. IInternetSourceInfo takes credentials from the host and reports what the pin
// learned from the first buffer; IAMOpenProgress reports the bytes received.
//
// The session is asynchronous (see RequestCompletion): Load waits for the sent request
// itself, and the pin's worker can be told to stop waiting for data.
//
// Threads: interface calls come from the host; the pin's worker reads the request
// handle and writes the content type once; WinINet's threads call the status callback. Load is refused unless
// the filter is stopped, so the request the worker reads is never replaced under it; it holds the state lock
// only to look at the state and to put the new request in place, not while it waits for the server (a load
// lock serialises Loads and the credential setters).
#pragma once

#include <atomic>

#include "framework/media_type.h"
#include "framework/source_filter_base.h"
#include "platform/platform.h"
#include "source/internet_source_ids.h"

class InternetSourceStream;
class RequestCompletion;

class InternetSourceFilter : public SourceFilterBase,
                             public IFileSourceFilter,
                             public IInternetSourceInfo,
                             public IAMOpenProgress {
 public:
  // The creation function of the class table's row.
  static ComObject* Create(IUnknown* outer, HRESULT* result);

  // The longest URL the filter keeps, in characters.
  static constexpr int kMaxUrlChars = 2083;

  InternetSourceFilter(IUnknown* outer, HRESULT* result);
  ~InternetSourceFilter() override;

  // IFileSourceFilter, IInternetSourceInfo and IAMOpenProgress, then the filter base's.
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

  // For the stream pin.
  InternetSourceStream* Stream();
  // The content type sniffed so far, or null. Written once, by the worker.
  const WCHAR* ContentType() const { return content_type_.load(); }
  // Stores an owned copy of the sniffed content type (stays unset if it cannot be made).
  void SetContentType(const WCHAR* content_type);

 private:
  friend class InternetSourceStream;

  // Opens a connection and a request for the URL last stored and sends the request; on
  // success both handles and the request's completion are returned, on failure the
  // connection may be.
  HRESULT OpenRequest(HINTERNET* connection, HINTERNET* request, RequestCompletion** completion);
  // Closes the current request, if any.
  void CloseRequest();

  WCHAR url_[kMaxUrlChars + 1];          // the URL last given to Load
  platform::CriticalSection load_lock_;  // serialises Load with itself and with the credential setters
  HINTERNET session_;                    // from InternetOpenW, created by the first Load
  HINTERNET connection_;                 // from InternetConnectW, replaced by each Load
  HINTERNET request_;                    // from HttpOpenRequestW; the pin reads from it
  RequestCompletion* completion_;        // request_'s completion (the filter's reference), or null
  std::atomic<WCHAR*> content_type_;     // set only by the sniffer; owned, or null
  WCHAR* user_name_;                     // set by SetUserName; owned, or null
  WCHAR* password_;                      // set by SetPassword; owned, wiped when freed, or null
  std::atomic<ULONG> total_length_;      // set to 0 by Load; nothing else sets it; read by any thread
  MediaType loaded_type_;                // the media type given to Load, or the default one
};
