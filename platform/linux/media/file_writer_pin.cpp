// The File Writer's input pin.
#include <cstring>

#include "media/file_writer.h"
#include "media/media_type_copy.h"
#include "media/pin_lists.h"

namespace platform {
namespace media {

namespace {

// sizeof this array is 6 bytes, two letters and the zero at two bytes each, so copies made with it
// are terminated.
const char16_t kPinName[] = u"in";

}  // namespace

// Answers for the pin's own interfaces only; those of the filter are reached through QueryPinInfo.
// The casts matter because the two base interfaces lie at different addresses within the object.
HRESULT FileWriterPin::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPin)) {
    *ppv = static_cast<IPin*>(this);
  } else if (IsEqualIID(riid, IID_IMemInputPin)) {
    *ppv = static_cast<IMemInputPin*>(this);
  } else {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

// The pin is a member of the filter and has no count of its own, so a reference to the pin keeps
// the whole filter alive.
ULONG FileWriterPin::AddRef() { return static_cast<IBaseFilter*>(filter_)->AddRef(); }

ULONG FileWriterPin::Release() { return static_cast<IBaseFilter*>(filter_)->Release(); }

HRESULT FileWriterPin::Connect(IPin*, const AM_MEDIA_TYPE*) {
  return E_UNEXPECTED;  // an input pin is connected to, it does not connect
}

HRESULT FileWriterPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
  if (connector == nullptr || type == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(filter_->lock_);
  if (filter_->peer_ != nullptr) return VFW_E_ALREADY_CONNECTED;
  if (filter_->state_ != State_Stopped) return VFW_E_NOT_STOPPED;
  // Starts as the refused direction, so a connector that reports success without filling it in is
  // turned away.
  PIN_DIRECTION direction = PINDIR_INPUT;
  if (FAILED(connector->QueryDirection(&direction)) || direction != PINDIR_OUTPUT) {
    return VFW_E_INVALID_DIRECTION;
  }
  // The type is copied before the peer is recorded: if memory runs out, the pin still counts as
  // unconnected. The type itself is not checked, in line with QueryAccept.
  if (!CopyMediaType(&filter_->type_, *type)) return E_OUTOFMEMORY;
  filter_->peer_ = connector;
  connector->AddRef();
  return S_OK;
}

HRESULT FileWriterPin::Disconnect() {
  std::lock_guard<std::mutex> hold(filter_->lock_);
  if (filter_->state_ != State_Stopped) return VFW_E_NOT_STOPPED;
  if (filter_->peer_ == nullptr) return S_FALSE;
  filter_->peer_->Release();
  filter_->peer_ = nullptr;
  FreeMediaTypeContents(&filter_->type_);
  // Clears what the last connection left, since the filter's destructor frees the contents of this
  // same structure again.
  std::memset(&filter_->type_, 0, sizeof filter_->type_);
  return S_OK;
}

HRESULT FileWriterPin::ConnectedTo(IPin** pin) {
  if (pin == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(filter_->lock_);
  *pin = filter_->peer_;
  if (*pin == nullptr) return VFW_E_NOT_CONNECTED;
  (*pin)->AddRef();
  return S_OK;
}

HRESULT FileWriterPin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(filter_->lock_);
  if (filter_->peer_ == nullptr) {
    std::memset(type, 0, sizeof *type);
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaType(type, filter_->type_) ? S_OK : E_OUTOFMEMORY;
}

HRESULT FileWriterPin::QueryPinInfo(PIN_INFO* info) {
  if (info == nullptr) return E_POINTER;
  info->pFilter = filter_;
  filter_->AddRef();
  info->dir = PINDIR_INPUT;
  std::memcpy(info->achName, kPinName, sizeof kPinName);
  return S_OK;
}

HRESULT FileWriterPin::QueryDirection(PIN_DIRECTION* direction) {
  if (direction == nullptr) return E_POINTER;
  *direction = PINDIR_INPUT;
  return S_OK;
}

HRESULT FileWriterPin::QueryId(LPWSTR* id) {
  if (id == nullptr) return E_POINTER;
  *id = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof kPinName));
  if (*id == nullptr) return E_OUTOFMEMORY;
  std::memcpy(*id, kPinName, sizeof kPinName);
  return S_OK;
}

HRESULT FileWriterPin::QueryAccept(const AM_MEDIA_TYPE* type) { return type != nullptr ? S_OK : E_POINTER; }

HRESULT FileWriterPin::EnumMediaTypes(IEnumMediaTypes** enumerator) {
  return NoTypeEnumerator::Create(enumerator);
}

HRESULT FileWriterPin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

HRESULT FileWriterPin::EndOfStream() {
  IMediaEventSink* sink = nullptr;
  {
    std::lock_guard<std::mutex> hold(filter_->lock_);
    // The end is reported once per run or flush; a repeated call succeeds without a second event.
    if (filter_->state_ == State_Stopped || filter_->flushing_ || filter_->ended_) return S_OK;
    filter_->ended_ = true;
    if (filter_->graph_ != nullptr) {
      // The query takes a reference while the lock still keeps graph_ from changing, so the sink
      // stays valid after the lock is released.
      filter_->graph_->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink));
    }
  }
  // Outside the lock: the graph may call the filter back.
  if (sink != nullptr) {
    sink->Notify(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(filter_)));
    sink->Release();
  }
  return S_OK;
}

HRESULT FileWriterPin::BeginFlush() {
  // Waits for a write under way; samples that arrive later are dropped until EndFlush.
  std::lock_guard<std::mutex> hold(filter_->lock_);
  filter_->flushing_ = true;
  return S_OK;
}

HRESULT FileWriterPin::EndFlush() {
  std::lock_guard<std::mutex> hold(filter_->lock_);
  filter_->flushing_ = false;
  // Samples are welcome again after a flush, even if the stream had ended. The write position is
  // kept, so untimed samples continue after the last one written.
  filter_->ended_ = false;
  return S_OK;
}

// Segment times play no part: positions come from the samples alone.
HRESULT FileWriterPin::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) { return S_OK; }

HRESULT FileWriterPin::GetAllocator(IMemAllocator** allocator) {
  if (allocator == nullptr) return E_POINTER;
  *allocator = nullptr;
  return VFW_E_NO_ALLOCATOR;  // the upstream pin brings its own
}

HRESULT FileWriterPin::NotifyAllocator(IMemAllocator* allocator, BOOL) {
  return allocator != nullptr ? S_OK : E_POINTER;
}

HRESULT FileWriterPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

HRESULT FileWriterPin::Receive(IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(filter_->lock_);
  // The descriptor is tested too, because a filter paused while unconnected has no file.
  if (filter_->state_ == State_Stopped || filter_->fd_ < 0) return VFW_E_WRONG_STATE;
  if (filter_->flushing_) return S_FALSE;
  // Checked after flushing, so during a flush the sender gets S_FALSE and not an error.
  if (filter_->ended_) return VFW_E_SAMPLE_REJECTED_EOS;
  return filter_->WriteLocked(sample);
}

// Stops at the first sample that does not return S_OK, S_FALSE during a flush included, and
// processed counts only those written. If the third of five fails, processed is 2 and the result
// is that failure. A count of zero gives S_OK.
HRESULT FileWriterPin::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) {
  if (samples == nullptr || processed == nullptr) return E_POINTER;
  *processed = 0;
  HRESULT hr = S_OK;
  while (*processed < count && hr == S_OK) {
    // Each call takes the lock anew, so Stop or BeginFlush can come in between two samples and end
    // the batch.
    hr = Receive(samples[*processed]);
    if (hr == S_OK) ++*processed;
  }
  return hr;
}

HRESULT FileWriterPin::ReceiveCanBlock() { return S_OK; }  // a write may wait for the disk

}  // namespace media
}  // namespace platform
