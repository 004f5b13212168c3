#include "source/internet_source_stream.h"

#include "source/http_response.h"
#include "source/stream_facts.h"

InternetSourceStream::InternetSourceStream(HRESULT* result, SourceFilterBase* filter, LPCWSTR name,
                                           StreamFacts* facts)
    : StreamPinBase(result, filter, name), facts_(facts), response_(nullptr) {}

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
  facts_->StartRun();
  return S_OK;
}

HRESULT InternetSourceStream::OnWorkerExit() {
  // The Read after the last sample closes an ended request; a stop before that Read
  // (or a downstream pin that refused the last sample) leaves it to this, on the same
  // thread as the Reads.
  if (response_ != nullptr) response_->CloseIfEnded();
  return S_OK;
}

void InternetSourceStream::InterruptFill() {
  if (response_ != nullptr) response_->Interrupt();
}

void InternetSourceStream::ResumeFill() {
  if (response_ != nullptr) response_->EndInterrupt();
}

FillResult InternetSourceStream::FillSample(IMediaSample* sample) {
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  LONG size = sample->GetSize();

  // The response stays while the worker runs: Load replaces it only while the filter is
  // stopped. The waits and the reads happen under no lock: the filter's Stop holds the
  // state lock while it waits for this thread.
  HttpResponse* response = response_;
  if (response == nullptr || data == nullptr || size <= 0) return FillResult::End();
  DWORD read = 0;
  HRESULT failure = S_OK;
  switch (response->Read(data, static_cast<DWORD>(size), &read, &failure)) {
    case HttpResponse::ReadEnd::kBytes:
      break;
    case HttpResponse::ReadEnd::kEnd:
      return FillResult::End();
    case HttpResponse::ReadEnd::kFailed:
      return FillResult::Failed(failure);
    case HttpResponse::ReadEnd::kInterrupted:
      return FillResult::Interrupted();
  }

  REFERENCE_TIME start;
  REFERENCE_TIME end;
  facts_->TakeSample(data, read, &start, &end);
  sample->SetActualDataLength(static_cast<LONG>(read));
  sample->SetTime(&start, &end);
  return FillResult::Sample();
}
