#include "source/internet_source_stream.h"

#include "source/internet_source_filter.h"
#include "source/stream_sniffer.h"

InternetSourceStream::InternetSourceStream(HRESULT* result, InternetSourceFilter* filter, LPCWSTR name)
    : StreamPinBase(result, filter, name),
      filter_(filter),
      byte_count_(0),
      header_length_(0),
      first_buffer_(false) {}

InternetSourceStream::~InternetSourceStream() = default;

HRESULT InternetSourceStream::GetOfferedType(MediaType* type) {
  platform::AutoLock hold(lock_);
  if (type == nullptr) return E_POINTER;
  type->SetMajorType(MEDIATYPE_Stream);
  type->SetMinorType(GUID_NULL);
  return S_OK;
}

HRESULT InternetSourceStream::CheckProposedType(const MediaType* type) {
  platform::AutoLock hold(lock_);
  return IsEqualGUID(type->majortype, MEDIATYPE_Stream) ? S_OK : E_INVALIDARG;
}

HRESULT InternetSourceStream::SetConnectionType(const MediaType* type) {
  platform::AutoLock hold(lock_);
  HRESULT hr = StreamPinBase::SetConnectionType(type);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT InternetSourceStream::ChooseBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  platform::AutoLock hold(lock_);
  // Our own sizes, whatever the downstream pin asked for.
  request->cbPrefix = 0;
  request->cBuffers = kBufferCount;
  request->cbBuffer = kBufferSize;
  request->cbAlign = 1;
  ALLOCATOR_PROPERTIES granted{};
  HRESULT hr = allocator->SetProperties(request, &granted);
  if (FAILED(hr)) return hr;
  return granted.cbBuffer < kBufferSize ? E_FAIL : S_OK;
}

HRESULT InternetSourceStream::OnWorkerStart() {
  if (filter_->completion_ != nullptr) filter_->completion_->Resume();
  platform::AutoLock hold(&counter_lock_);
  byte_count_ = 0;
  first_buffer_ = true;
  header_length_ = 0;
  return S_OK;
}

HRESULT InternetSourceStream::OnWorkerExit() { return S_OK; }

HRESULT InternetSourceStream::FillSample(IMediaSample* sample) {
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  LONG size = sample->GetSize();

  // The request and its completion stay while the worker runs: Load replaces them only
  // while the filter is stopped. The waits and the reads happen under no lock: the
  // filter's Stop holds the state lock while it waits for this thread.
  if (filter_->request_ == nullptr) return S_FALSE;
  LONG got = ReadBody(filter_->request_, filter_->completion_, data, size);
  // An interrupted fill drops its bytes: the filter is stopping.
  if (got <= 0) return S_FALSE;
  DWORD read = static_cast<DWORD>(got);

  REFERENCE_TIME start;
  REFERENCE_TIME end;
  {
    platform::AutoLock hold(&counter_lock_);
    if (first_buffer_) {
      header_length_ = HeaderLengthOf(data, read, filter_->ContentType());
      if (filter_->ContentType() == nullptr) {
        const WCHAR* sniffed = SniffContentType(data, read);
        if (sniffed != nullptr) filter_->SetContentType(sniffed);
      }
      first_buffer_ = false;
    }
    start = static_cast<REFERENCE_TIME>(byte_count_);
    byte_count_ += read;
    end = static_cast<REFERENCE_TIME>(byte_count_);
  }
  sample->SetActualDataLength(static_cast<LONG>(read));
  sample->SetTime(&start, &end);
  return S_OK;
}

LONG InternetSourceStream::ReadBody(HINTERNET request, RequestCompletion* completion, BYTE* data, LONG size) {
  LONG filled = 0;
  while (filled < size) {
    // A query left pending, by this fill or by one a stop interrupted.
    if (completion->Pending()) {
      if (!completion->Wait(/*interruptible=*/true)) return -1;
      if (!completion->Succeeded()) break;  // a failed query ends the stream
    }
    if (!completion->Arm(/*interruptible=*/true)) return -1;
    DWORD available = 0;
    if (!InternetQueryDataAvailable(request, &available, 0, 0)) {
      if (GetLastError() != ERROR_IO_PENDING) break;
      completion->MarkPending();
      continue;
    }
    if (available == 0) break;  // the body has ended
    DWORD wanted =
        available < static_cast<DWORD>(size - filled) ? available : static_cast<DWORD>(size - filled);
    DWORD read = 0;
    completion->Arm(/*interruptible=*/false);
    if (!InternetReadFile(request, data + filled, wanted, &read)) {
      // A failed read counts as the end of the stream.
      if (GetLastError() != ERROR_IO_PENDING) break;
      // The bytes are there, and the read holds the sample's buffer: wait for it.
      completion->MarkPending();
      completion->Wait(/*interruptible=*/false);
      if (!completion->Succeeded()) break;
    }
    if (read == 0) break;
    filled += static_cast<LONG>(read);
  }
  return filled;
}

HRESULT InternetSourceStream::Deactivate() {
  platform::AutoLock hold(lock_);
  if (IsConnected() && HasWorker() && filter_->completion_ != nullptr) filter_->completion_->Interrupt();
  return StreamPinBase::Deactivate();
}

ULONGLONG InternetSourceStream::BytesReceived() {
  platform::AutoLock hold(&counter_lock_);
  return byte_count_;
}

LONG InternetSourceStream::HeaderLength() {
  platform::AutoLock hold(&counter_lock_);
  return header_length_;
}

void InternetSourceStream::ResetByteCount() {
  platform::AutoLock hold(&counter_lock_);
  byte_count_ = 0;
}
