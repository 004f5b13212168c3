#include "framework/stream_pin_base.h"

#include "framework/source_filter_base.h"

StreamPinBase::StreamPinBase(HRESULT* result, SourceFilterBase* filter, LPCWSTR name)
    : WorkerThread(),
      OutputPinBase(filter, filter->StateLock(), name),
      source_filter_(filter),
      in_command_loop_(0) {
  *result = filter->AddStreamPin(this);
}

StreamPinBase::~StreamPinBase() {
  source_filter_->RemoveStreamPin(this);
  EndWorker();
}

void StreamPinBase::EndWorker() {
  // A worker that ended by itself (a failed Init) is only joined; one still in its
  // command loop is told to leave first, so that the join cannot wait forever.
  if (InterlockedCompareExchange(&in_command_loop_, 0, 0) != 0) {
    SendCommand(WorkerCommand::Stop);
    SendCommand(WorkerCommand::Exit);
  }
  JoinWorker();
}

HRESULT StreamPinBase::OnWorkerStart() { return S_OK; }

HRESULT StreamPinBase::OnWorkerExit() { return S_OK; }

HRESULT StreamPinBase::OnStreamingStart() { return S_OK; }

void StreamPinBase::InterruptFill() {}

void StreamPinBase::ResumeFill() {}

HRESULT StreamPinBase::GetOfferedType(MediaType* /*type*/) { return E_UNEXPECTED; }

HRESULT StreamPinBase::GetMediaTypeAt(LONG position, MediaType* type) {
  platform::AutoLock hold(lock_);
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  return GetOfferedType(type);
}

HRESULT StreamPinBase::CheckProposedType(const MediaType* type) {
  platform::AutoLock hold(lock_);
  MediaType offered;
  GetOfferedType(&offered);
  return offered == *type ? S_OK : E_FAIL;
}

HRESULT STDMETHODCALLTYPE StreamPinBase::QueryId(LPWSTR* id) {
  if (id == nullptr) return E_POINTER;
  LONG number = source_filter_->PinIndexOf(static_cast<IPin*>(this)) + 1;
  if (number < 1) return VFW_E_NOT_FOUND;
  // Three digits and the terminator: a filter holds at most 999 pins.
  *id = static_cast<LPWSTR>(CoTaskMemAlloc(4 * sizeof(WCHAR)));
  if (*id == nullptr) return E_OUTOFMEMORY;
  wsprintfW(*id, WSTR("%d"), static_cast<int>(number));
  return S_OK;
}

HRESULT StreamPinBase::Activate() {
  platform::AutoLock hold(lock_);
  if (!filter_->IsStopped()) return S_FALSE;
  if (!IsConnected()) return S_OK;
  HRESULT hr = OutputPinBase::Activate();
  if (FAILED(hr)) return hr;
  ResumeFill();
  if (!StartWorker()) return E_FAIL;
  // Init and Pause in one round trip.
  return SendCommand(WorkerCommand::Start);
}

HRESULT StreamPinBase::Deactivate() {
  platform::AutoLock hold(lock_);
  if (!IsConnected()) return S_OK;
  // A fill that waits for its data would hold up the stop for as long as it waits.
  if (HasWorker() && InterlockedCompareExchange(&in_command_loop_, 0, 0) != 0) InterruptFill();
  // Decommitting first releases a worker that waits for a free sample.
  HRESULT hr = OutputPinBase::Deactivate();
  if (FAILED(hr)) return hr;
  // No thread, or one that ended after a failed Init: nothing would answer a command.
  if (!HasWorker() || InterlockedCompareExchange(&in_command_loop_, 0, 0) == 0) return S_OK;
  hr = SendCommand(WorkerCommand::Stop);
  if (FAILED(hr)) return hr;
  hr = SendCommand(WorkerCommand::Exit);
  if (FAILED(hr)) return hr;
  JoinWorker();
  return S_OK;
}
