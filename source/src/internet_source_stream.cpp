#include "source/internet_source_stream.h"

#include "framework/source_filter_base.h"
#include "source/http_response.h"
#include "source/icy_metadata.h"
#include "source/station_facts.h"
#include "source/stream_facts.h"

InternetSourceStream::InternetSourceStream(HRESULT* result, SourceFilterBase* filter, LPCWSTR name,
                                           StreamFacts* facts, StationFacts* station)
    : StreamPinBase(result, filter, name),
      facts_(facts),
      station_(station),
      response_(nullptr),
      titles_(false),
      sample_start_(0),
      discontinuity_(false) {}

InternetSourceStream::~InternetSourceStream() = default;

void InternetSourceStream::SetResponse(HttpResponse* response, bool titles) {
  response_ = response;
  titles_ = titles;
  discontinuity_ = false;
  splitter_.Start(response != nullptr ? response->MetadataInterval() : 0);
  ogg_titles_.Start();
}

void InternetSourceStream::StreamDropped(HRESULT reason) {
  facts_->SetState(INETSOURCE_STATE_RECONNECTING, S_OK);
  SourceFilter()->PostEvent(INETSOURCE_EC_STREAM_DROPPED, static_cast<LONG_PTR>(reason), 0);
}

void InternetSourceStream::NoteTitle(const BYTE* title, DWORD title_size, const BYTE* url, DWORD url_size,
                                     DWORD audio_before) {
  ULONG number = station_->TakeTitle(title, title_size, url, url_size, sample_start_ + audio_before);
  if (number != 0) SourceFilter()->PostEvent(INETSOURCE_EC_TITLE, static_cast<LONG_PTR>(number), 0);
}

void InternetSourceStream::TakeBlock(const BYTE* block, DWORD size, DWORD audio_before) {
  const BYTE* title = nullptr;
  const BYTE* url = nullptr;
  DWORD title_size = 0;
  DWORD url_size = 0;
  if (!FindIcyField(block, size, "StreamTitle", &title, &title_size)) return;
  FindIcyField(block, size, "StreamUrl", &url, &url_size);
  NoteTitle(title, title_size, url, url_size, audio_before);
}

void InternetSourceStream::TakeTitle(const BYTE* title, DWORD title_size, const BYTE* url, DWORD url_size,
                                     DWORD audio_before) {
  NoteTitle(title, title_size, url, url_size, audio_before);
}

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
  DWORD audio = 0;
  sample_start_ = facts_->BytesReceived();
  // A read of metadata alone gives no audio: the next is read into the same sample.
  while (audio == 0) {
    DWORD read = 0;
    HRESULT failure = S_OK;
    switch (response->Read(data, static_cast<DWORD>(size), &read, &failure)) {
      case HttpResponse::ReadEnd::kBytes:
        break;
      case HttpResponse::ReadEnd::kEnd:
        // Set before the end-of-stream goes out: a host that sees it asks once.
        facts_->SetState(response->Aborted() ? INETSOURCE_STATE_ABORTED : INETSOURCE_STATE_ENDED, S_OK);
        return FillResult::End();
      case HttpResponse::ReadEnd::kFailed:
        facts_->SetState(INETSOURCE_STATE_FAILED, FillResult::Failed(failure).failure());
        return FillResult::Failed(failure);
      case HttpResponse::ReadEnd::kInterrupted:
        return FillResult::Interrupted();
    }
    DWORD gap_ms = 0;
    ULONG attempts = 0;
    if (response->TakeReopened(&gap_ms, &attempts)) {
      // A new answer: its own metadata interval, fields and stream.
      splitter_.Start(response->MetadataInterval());
      ogg_titles_.Start();
      station_->TakeHead(response->Fields());
      facts_->SetState(INETSOURCE_STATE_OPEN, S_OK);
      facts_->AddReconnect(gap_ms);
      discontinuity_ = true;
      SourceFilter()->PostEvent(INETSOURCE_EC_STREAM_RESUMED, static_cast<LONG_PTR>(gap_ms),
                                static_cast<LONG_PTR>(attempts));
    }
    audio = splitter_.Split(data, read, titles_ ? this : nullptr);
  }
  if (titles_ && splitter_.Interval() == 0) ogg_titles_.Look(data, audio, this);

  REFERENCE_TIME start;
  REFERENCE_TIME end;
  facts_->TakeSample(data, audio, &start, &end);
  sample->SetActualDataLength(static_cast<LONG>(audio));
  sample->SetTime(&start, &end);
  if (discontinuity_) {
    sample->SetDiscontinuity(TRUE);
    discontinuity_ = false;
  }
  return FillResult::Sample();
}
