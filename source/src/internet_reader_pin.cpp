/*
 * Offers the loaded resource as one stream type and answers the parser's reads through
 * IAsyncReader. Synchronous reads go straight to the current ReaderDownload, while queued ones
 * pass through requests_, from Request to WaitForNext. The filter owns the download and puts it in
 * with SetDownload; until then peers and direct reads are refused. download_ has a small lock of
 * its own, so a read can fetch the pointer without the filter's state lock.
 */
#include "source/internet_reader_pin.h"

#include "framework/memory_allocator.h"
#include "source/internet_reader_filter.h"
#include "source/reader_download.h"

InternetReaderPin::InternetReaderPin(InternetReaderFilter* filter, platform::CriticalSection* lock)
    : PinBase(filter, lock, WSTR("Output"), PINDIR_OUTPUT), reader_(this), download_(nullptr) {
  offered_.SetMajorType(MEDIATYPE_Stream);
  offered_.SetMinorType(GUID_NULL);
}

// Called by Load with the filter stopped and the pin unconnected, so no parser is reading while
// the pointer changes. The pin does not own the download, and the queue holds its own pointer,
// which must change along with download_.
void InternetReaderPin::SetDownload(ReaderDownload* download, const MediaType& type) {
  {
    platform::AutoSlimLock hold(&download_lock_);
    download_ = download;
  }
  requests_.SetDownload(download);
  offered_ = type;
}

ReaderDownload* InternetReaderPin::Download() {
  platform::AutoSlimLock hold(&download_lock_);
  return download_;
}

HRESULT STDMETHODCALLTYPE InternetReaderPin::InnerQueryInterface(REFIID riid, void** ppv) {
  if (IsEqualIID(riid, IID_IAsyncReader)) return HandOutInterface(static_cast<IAsyncReader*>(&reader_), ppv);
  return PinBase::InnerQueryInterface(riid, ppv);
}

// A refusal is S_FALSE, which SUCCEEDED accepts, so callers must compare with S_OK. The subtype is
// not looked at: any stream type passes.
HRESULT InternetReaderPin::CheckProposedType(const MediaType* type) {
  return type != nullptr && IsEqualGUID(type->majortype, MEDIATYPE_Stream) ? S_OK : S_FALSE;
}

HRESULT InternetReaderPin::GetMediaTypeAt(LONG position, MediaType* type) {
  if (position < 0) return E_INVALIDARG;
  // One type is offered, at position 0; a positive position ends the enumeration and a negative
  // one is an error.
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  *type = offered_;
  return S_OK;
}

HRESULT InternetReaderPin::CheckPeer(IPin* peer) {
  // Nothing to read before a Load: a parser would fail its first read.
  if (Download() == nullptr) return VFW_E_NOT_CONNECTED;
  return PinBase::CheckPeer(peer);
}

HRESULT InternetReaderPin::Deactivate() {
  // A read blocked for the network when the graph stops ends now.
  if (ReaderDownload* download = Download()) download->CutWaits();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE InternetReaderPin::QueryId(LPWSTR* id) {
  // The id is the one that the filter's FindPin compares with. It takes two characters with the
  // terminator, and the caller frees it.
  if (id == nullptr) return E_POINTER;
  *id = static_cast<LPWSTR>(CoTaskMemAlloc(2 * sizeof(WCHAR)));
  if (*id == nullptr) return E_OUTOFMEMORY;
  (*id)[0] = '1';
  (*id)[1] = 0;
  return S_OK;
}

// The reader is a member of the pin and has no count of its own. Passing all three IUnknown
// methods to the pin gives both one COM identity, and a reference to the reader keeps the pin
// alive.
HRESULT STDMETHODCALLTYPE InternetReaderPin::AsyncReader::QueryInterface(REFIID riid, void** ppv) {
  return pin_->PinInterface()->QueryInterface(riid, ppv);
}

ULONG STDMETHODCALLTYPE InternetReaderPin::AsyncReader::AddRef() { return pin_->PinInterface()->AddRef(); }

ULONG STDMETHODCALLTYPE InternetReaderPin::AsyncReader::Release() { return pin_->PinInterface()->Release(); }

// Takes the parser's allocator if that accepts the sizes, else creates one. Either way the caller
// gets a reference of its own in actual, which is null on failure.
HRESULT STDMETHODCALLTYPE InternetReaderPin::AsyncReader::RequestAllocator(IMemAllocator* preferred,
                                                                            ALLOCATOR_PROPERTIES* props,
                                                                            IMemAllocator** actual) {
  if (props == nullptr || actual == nullptr) return E_POINTER;
  *actual = nullptr;
  // Any alignment will do: reads copy from memory.
  ALLOCATOR_PROPERTIES wanted = *props;
  // An alignment of 0 is no valid request to an allocator, so it becomes 1.
  if (wanted.cbAlign < 1) wanted.cbAlign = 1;
  ALLOCATOR_PROPERTIES granted = {};
  if (preferred != nullptr && SUCCEEDED(preferred->SetProperties(&wanted, &granted))) {
    preferred->AddRef();
    *actual = preferred;
    return S_OK;
  }
  IMemAllocator* own = nullptr;
  HRESULT hr = MemoryAllocator::Create(&own);
  if (FAILED(hr)) return hr;
  hr = own->SetProperties(&wanted, &granted);
  if (FAILED(hr)) {
    // Drops the only reference, which frees the allocator just made.
    own->Release();
    return hr;
  }
  *actual = own;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE InternetReaderPin::AsyncReader::Request(IMediaSample* sample, DWORD_PTR user) {
  return pin_->requests_.Queue(sample, user);
}

HRESULT STDMETHODCALLTYPE InternetReaderPin::AsyncReader::WaitForNext(DWORD timeout_ms, IMediaSample** sample,
                                                                       DWORD_PTR* user) {
  return pin_->requests_.WaitForNext(timeout_ms, sample, user);
}

// The cut count is taken at the call and goes along with the read. Without a download ReadInto
// gets null and 0, and its answer is returned.
HRESULT STDMETHODCALLTYPE InternetReaderPin::AsyncReader::SyncReadAligned(IMediaSample* sample) {
  ReaderDownload* download = pin_->Download();
  return ReaderRequests::ReadInto(download, sample, download != nullptr ? download->Cuts() : 0);
}

HRESULT STDMETHODCALLTYPE InternetReaderPin::AsyncReader::SyncRead(LONGLONG position, LONG length,
                                                                    BYTE* buffer) {
  if (buffer == nullptr && length > 0) return E_POINTER;
  // Checked before the casts to unsigned types: a length of -1 would turn into 4294967295.
  if (position < 0 || length < 0) return E_INVALIDARG;
  ReaderDownload* download = pin_->Download();
  if (download == nullptr) return VFW_E_NOT_CONNECTED;
  DWORD got = 0;
  // The byte count is dropped, so the caller learns of a short read from the HRESULT alone.
  return download->Read(static_cast<ULONGLONG>(position), static_cast<DWORD>(length), buffer, &got);
}

// total is the whole resource, available what has arrived so far; a parser can compare the two
// before it reads.
HRESULT STDMETHODCALLTYPE InternetReaderPin::AsyncReader::Length(LONGLONG* total, LONGLONG* available) {
  if (total == nullptr || available == nullptr) return E_POINTER;
  ReaderDownload* download = pin_->Download();
  if (download == nullptr) return VFW_E_NOT_CONNECTED;
  *total = static_cast<LONGLONG>(download->Length());
  *available = static_cast<LONGLONG>(download->Available());
  return S_OK;
}

HRESULT STDMETHODCALLTYPE InternetReaderPin::AsyncReader::BeginFlush() {
  pin_->requests_.BeginFlush();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE InternetReaderPin::AsyncReader::EndFlush() {
  pin_->requests_.EndFlush();
  return S_OK;
}
