// InternetReaderPin: the reader's one output pin, a pull pin. It pushes nothing: the
// downstream parser asks it for IAsyncReader when it connects and reads the body through
// it at positions of its own, synchronously or with queued requests (ReaderRequests),
// from the loaded ReaderDownload.
//
// The pin offers one media type, major type MEDIATYPE_Stream with the subtype found at
// Load, and accepts any type of major type MEDIATYPE_Stream. IPin's BeginFlush, EndFlush
// and EndOfStream are an input pin's and fail here; IAsyncReader's BeginFlush and EndFlush
// flush the request queue, so IAsyncReader is a sub-object of its own.
//
// Threads: the parser's any number; Stop (Deactivate) cuts short the reads waiting then.
#pragma once

#include "framework/pin_base.h"
#include "platform/platform.h"
#include "source/reader_requests.h"

class InternetReaderFilter;
class ReaderDownload;

class InternetReaderPin : public PinBase {
 public:
  InternetReaderPin(InternetReaderFilter* filter, platform::CriticalSection* lock);

  // The download reads come from, and the media type offered; set by Load while the pin
  // is not connected (null: nothing loaded).
  void SetDownload(ReaderDownload* download, const MediaType& type);

  // IAsyncReader, then the pin base's.
  HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID riid, void** ppv) override;

  // PinBase hooks.
  HRESULT CheckProposedType(const MediaType* type) override;
  HRESULT GetMediaTypeAt(LONG position, MediaType* type) override;
  HRESULT CheckPeer(IPin* peer) override;
  HRESULT Deactivate() override;

  // IPin
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
  HRESULT STDMETHODCALLTYPE EndOfStream() override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE BeginFlush() override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE EndFlush() override { return E_UNEXPECTED; }

 private:
  // IAsyncReader on the pin's behalf; its IUnknown is the pin's.
  class AsyncReader : public IAsyncReader {
   public:
    explicit AsyncReader(InternetReaderPin* pin) : pin_(pin) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props,
                                               IMemAllocator** actual) override;
    HRESULT STDMETHODCALLTYPE Request(IMediaSample* sample, DWORD_PTR user) override;
    HRESULT STDMETHODCALLTYPE WaitForNext(DWORD timeout_ms, IMediaSample** sample, DWORD_PTR* user) override;
    HRESULT STDMETHODCALLTYPE SyncReadAligned(IMediaSample* sample) override;
    HRESULT STDMETHODCALLTYPE SyncRead(LONGLONG position, LONG length, BYTE* buffer) override;
    HRESULT STDMETHODCALLTYPE Length(LONGLONG* total, LONGLONG* available) override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;

   private:
    InternetReaderPin* const pin_;  // the pin it answers for
  };

  // The download under a lock of its own: reads do not take the state lock, which
  // Connect holds while the parser reads from inside ReceiveConnection.
  ReaderDownload* Download();

  AsyncReader reader_;                 // the IAsyncReader sub-object
  platform::SlimLock download_lock_;   // guards download_
  ReaderDownload* download_;           // where reads come from (owned by the filter), or null
  MediaType offered_;                  // the type offered: MEDIATYPE_Stream and the subtype found
  ReaderRequests requests_;            // the queued reads
};
