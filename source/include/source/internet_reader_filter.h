// InternetReaderFilter: the internet reader, the library's second class. A filter with no
// input and one pull output pin (InternetReaderPin) for parsers that read a resource at
// positions of their own through IAsyncReader: the platform's stock parsers pull.
//
// - IFileSourceFilter::Load opens the URL (HttpResponse: one GET, redirects, credentials),
//   reads the first bytes for the subtype and the content type, and starts the
//   ReaderDownload that fetches the body in the background and serves reads anywhere,
//   with Range requests where the server takes them. A resource without a length (a live
//   stream) cannot be read at positions: Load fails and says to use the internet source.
//   Load is refused while the pin is connected or the filter is not stopped. A failed
//   Load leaves an error object saying why in words.
// - IInternetSourceInfo: credentials, the total, the sniffed content type and header
//   length, as on the internet source.
// - IAMOpenProgress: the total and the bytes received without a gap from 0;
//   AbortOperation ends the transfer (reads of bytes not held fail with E_ABORT).
//
// Memory: the download's cache (ReaderCache::kBlocks x kBlockBytes, 8 MiB) and a read
// buffer per fetcher (ReaderDownload::kFetchers x kFetchBytes), whatever the body's
// size; nothing is written to disk.
//
// Threads: the host's calls, the parser's reads (any threads), the download's fetchers,
// the request queue's thread, WinINet's callbacks. The state lock guards the state, the
// URL, the media type and the download's replacement; reads never take it.
#pragma once

#include "framework/filter_base.h"
#include "framework/media_type.h"
#include "platform/platform.h"
#include "source/internet_source_ids.h"
#include "source/secret_text.h"
#include "source/stream_facts.h"
#include "source/stream_subtype.h"
#include "source/url_target.h"

class HttpResponse;
class InternetReaderPin;
class ReaderDownload;

class InternetReaderFilter : public FilterBase,
                             public IFileSourceFilter,
                             public IInternetSourceInfo,
                             public IAMOpenProgress,
                             public ISupportErrorInfo {
 public:
  // The creation function of the class table's row.
  static ComObject* Create(IUnknown* outer, HRESULT* result);

  static constexpr int kMaxUrlChars = UrlTarget::kMaxUrlChars;
  // The first bytes Load reads for the subtype and the content type (fewer when the
  // body is shorter).
  static constexpr DWORD kSniffBytes = kSubtypeSniffBytes;
  // The longest server Content-Type kept for the subtype, in characters.
  static constexpr DWORD kContentTypeChars = 128;

  InternetReaderFilter(IUnknown* outer, HRESULT* result);
  ~InternetReaderFilter() override;

  HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID riid, void** ppv) override;
  IMPLEMENT_FORWARDING_IUNKNOWN

  // FilterBase
  LONG PinCount() override { return 1; }
  PinBase* PinAt(LONG index) override;
  const FilterSetup* SetupRecord() override;
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;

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
  // Opens the response and reads its first bytes, and the server's Content-Type into
  // `content_type` (kContentTypeChars; empty: none); the failure's HRESULT with the error
  // object set, or S_OK.
  HRESULT Open(HttpResponse* response, BYTE* head, DWORD* count, WCHAR* content_type);

  platform::CriticalSection state_lock_;  // the filter's state lock
  platform::CriticalSection load_lock_;   // serialises Load with itself and with the credential setters
  InternetReaderPin* pin_;                // the output pin (owned)
  WCHAR url_[kMaxUrlChars + 1];           // the URL last given to Load
  HINTERNET session_;                     // from OpenInternetSession, created by the first Load
  ReaderDownload* download_;              // the last Load's download (owned), or null
  HttpResponse* opening_;                 // the response a Load is opening, under the state lock; not owned
  SecretText user_name_;                  // set by SetUserName, or none
  SecretText password_;                   // set by SetPassword, or none
  StreamFacts facts_;                     // length, content type and header length
  MediaType loaded_type_;                 // the media type offered: MEDIATYPE_Stream and the subtype
};
