/*
 * Takes samples from the upstream pin and passes each to the writer with its time stamps as stream
 * positions. Connecting settles the allocator and tells the writer the pool's size; Receive then
 * runs per sample until EndOfStream. Two atomic flags decide what Receive does: a flush makes it
 * drop samples, a seen end makes it refuse them, and Activate clears both.
 */
#include "sink_input_pin.h"

#include "framework/filter_base.h"
#include "framework/memory_allocator.h"
#include "sample_writer.h"

const WCHAR SinkInputPin::kId[] = WSTR("In");

SinkInputPin::SinkInputPin(FilterBase* filter, platform::CriticalSection* lock, SampleWriter* writer)
    : PinBase(filter, lock, kId, PINDIR_INPUT),
      writer_(writer),
      allocator_(nullptr),
      flushing_(false),
      end_of_stream_(false) {
  // Failure is remembered as null, since a constructor returns no result; GetAllocator then
  // reports VFW_E_NO_ALLOCATOR.
  if (FAILED(MemoryAllocator::Create(&allocator_, kPoolBuffers))) allocator_ = nullptr;
}

// Samples still queued in the writer hold the allocator themselves.
SinkInputPin::~SinkInputPin() {
  if (allocator_ != nullptr) allocator_->Release();
}

HRESULT STDMETHODCALLTYPE SinkInputPin::InnerQueryInterface(REFIID riid, void** ppv) {
  if (IsEqualIID(riid, IID_IMemInputPin)) return HandOutInterface(static_cast<IMemInputPin*>(this), ppv);
  return PinBase::InnerQueryInterface(riid, ppv);
}

HRESULT SinkInputPin::CheckProposedType(const MediaType* type) {
  if (type == nullptr) return E_POINTER;
  return IsEqualGUID(type->majortype, MEDIATYPE_Stream) ? S_OK : S_FALSE;
}

HRESULT SinkInputPin::GetMediaTypeAt(LONG, MediaType*) { return VFW_S_NO_MORE_ITEMS; }

HRESULT SinkInputPin::Activate() {
  flushing_ = false;
  end_of_stream_ = false;
  return S_OK;
}

HRESULT SinkInputPin::Deactivate() { return S_OK; }

HRESULT STDMETHODCALLTYPE SinkInputPin::QueryId(LPWSTR* id) {
  if (id == nullptr) return E_POINTER;
  *id = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof kId));
  // The caller frees this copy with CoTaskMemFree. sizeof kId counts the terminator, so "In" takes
  // three characters.
  if (*id == nullptr) return E_OUTOFMEMORY;
  lstrcpynW(*id, kId, static_cast<int>(sizeof kId / sizeof kId[0]));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE SinkInputPin::EndOfStream() {
  if (flushing_) return S_OK;  // a flush discards the end with the data
  // Set before the writer and the graph hear of the end, so a sample arriving after them is
  // already refused.
  end_of_stream_ = true;
  writer_->MarkEnd();
  return Filter()->PostEvent(EC_COMPLETE, S_OK, 0);
}

HRESULT STDMETHODCALLTYPE SinkInputPin::BeginFlush() {
  flushing_ = true;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE SinkInputPin::EndFlush() {
  flushing_ = false;
  end_of_stream_ = false;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE SinkInputPin::GetAllocator(IMemAllocator** allocator) {
  if (allocator == nullptr) return E_POINTER;
  *allocator = allocator_;
  if (allocator_ == nullptr) return VFW_E_NO_ALLOCATOR;
  allocator_->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE SinkInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL) {
  // Any allocator will do: the samples are only read. A small pool only makes the
  // writer write sooner.
  if (allocator == nullptr) return E_POINTER;
  ALLOCATOR_PROPERTIES props = {0, 0, 0, 0};
  // An allocator that cannot tell its size is treated as a pool of one, so that the writer doesn't
  // wait for samples the source may be unable to supply.
  if (FAILED(allocator->GetProperties(&props))) props.cBuffers = 1;
  writer_->SetPoolSize(props.cBuffers);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE SinkInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) {
  return props == nullptr ? E_POINTER : E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE SinkInputPin::Receive(IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  if (Filter()->IsStopped()) return VFW_E_WRONG_STATE;
  if (flushing_) return S_FALSE;
  if (end_of_stream_) return VFW_E_SAMPLE_REJECTED_EOS;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME end = 0;
  HRESULT hr = sample->GetTime(&start, &end);
  // The test is FAILED, not a comparison with S_OK, because GetTime also reports success with
  // VFW_S_NO_STOP_TIME.
  if (FAILED(hr)) return VFW_E_SAMPLE_TIME_NOT_SET;  // without a position the bytes have no place
  BYTE* data = nullptr;
  hr = sample->GetPointer(&data);
  if (FAILED(hr)) return hr;
  // The writer's result goes back unchanged: its S_FALSE at the limit or after a cancel tells the
  // source to stop sending.
  return writer_->Write(sample, start, end, data, sample->GetActualDataLength());
}

HRESULT STDMETHODCALLTYPE SinkInputPin::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) {
  if (processed == nullptr || (samples == nullptr && count > 0)) return E_POINTER;
  *processed = 0;
  HRESULT hr = S_OK;
  while (*processed < count) {
    hr = Receive(samples[*processed]);
    // S_FALSE ends the loop too, and the sample that got it isn't counted: if the third of five
    // returns S_FALSE, processed is 2.
    if (hr != S_OK) break;
    ++*processed;
  }
  return hr;
}

// S_OK means that Receive may block: when there is no writer thread, each Write does the output
// itself.
HRESULT STDMETHODCALLTYPE SinkInputPin::ReceiveCanBlock() { return S_OK; }
