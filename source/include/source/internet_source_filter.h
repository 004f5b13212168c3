// InternetSourceFilter: the one creatable class of the library. A source filter with no
// input and one output pin (InternetSourceStream) that turns an HTTP URL into a stream
// of bytes for a downstream parser.
//
// - IFileSourceFilter::Load opens the WinINet session (once per filter) and an
//   HttpResponse for the URL, which sends one GET and waits for the head; the pin's
//   worker then reads the body from that response. A failed Load leaves an error object
//   (ISupportErrorInfo) saying why in words.
// - IInternetSourceInfo takes credentials from the host and reports the stream's facts
//   (StreamFacts: the body's length, what the first buffer showed); IInternetSourceInfo2,
//   which extends it, takes a radio host's options before Load (metadata, reconnecting, the
//   user agent) and reports the server's fields, the titles (StationFacts), the 64-bit
//   counts and where the transfer stands; a host that kept part of a body asks the next
//   Load to start where that part ends (SetStartPosition, with the validator it kept
//   from GetValidator), and learns where the samples start (GetStartPosition).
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
#include "source/station_facts.h"
#include "source/stream_facts.h"
#include "source/url_target.h"

class HttpResponse;
class InternetSourceStream;

class InternetSourceFilter : public SourceFilterBase,
                             public IFileSourceFilter,
                             public IInternetSourceInfo2,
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
  // IInternetSourceInfo2
  HRESULT STDMETHODCALLTYPE GetText(INETSOURCE_TEXT which, LPWSTR* text) override;
  HRESULT STDMETHODCALLTYPE GetLength(ULONGLONG* length, BOOL* known) override;
  HRESULT STDMETHODCALLTYPE GetCounts(ULONGLONG* stream, ULONGLONG* body) override;
  HRESULT STDMETHODCALLTYPE GetTransferState(INETSOURCE_STATE* state, HRESULT* failure) override;
  HRESULT STDMETHODCALLTYPE GetTitle(ULONG number, LPWSTR* title, LPWSTR* url, ULONGLONG* position) override;
  HRESULT STDMETHODCALLTYPE GetReconnects(ULONG* count, ULONGLONG* gap_ms) override;
  HRESULT STDMETHODCALLTYPE SetMetadata(BOOL wanted) override;
  HRESULT STDMETHODCALLTYPE SetReconnect(BOOL enabled, ULONG max_attempts) override;
  HRESULT STDMETHODCALLTYPE SetUserAgent(LPCWSTR agent) override;
  HRESULT STDMETHODCALLTYPE SetStartPosition(ULONGLONG start, LPCWSTR validator) override;
  HRESULT STDMETHODCALLTYPE GetStartPosition(ULONGLONG* start) override;
  HRESULT STDMETHODCALLTYPE GetValidator(LPWSTR* validator, BOOL* accepts_ranges) override;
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
  StreamFacts facts_;                    // content type, length, header length, stream bytes, state
  StationFacts station_;                 // the server's fields and the station's titles
  bool metadata_;                        // SetMetadata: ask for ICY metadata and take it out
  bool reconnect_;                       // SetReconnect: reopen a live stream that drops
  ULONG max_attempts_;                   // its attempts in a row, 0 for ever
  SecretText user_agent_;                // SetUserAgent, or none for the filter's own
  bool load_called_;                     // a Load was made: a start position is too late
  ULONGLONG start_;                      // SetStartPosition: where the next Load asks to start; 0: none
  WCHAR start_validator_[256];           // the validator it asks with
  MediaType loaded_type_;                // the media type given to Load, or the default one
};
