/*
 * An output pin adds the transport to a connection: the peer's IMemInputPin and an allocator
 * agreed with it. CheckPeer obtains the first and FinishConnection the second, in that order, and
 * ReleasePeer gives both back. While connected, Activate commits the allocator, GetEmptySample
 * draws buffers from it and DeliverSample passes them on. Stream events such as end of stream go
 * through the peer's IPin instead.
 */
#include "framework/output_pin_base.h"

#include "framework/memory_allocator.h"

OutputPinBase::OutputPinBase(FilterBase* filter, platform::CriticalSection* lock, LPCWSTR name)
    : PinBase(filter, lock, name, PINDIR_OUTPUT), allocator_(nullptr), input_(nullptr) {}

OutputPinBase::~OutputPinBase() {
  // Normally empty: disconnection gives these back. A pin destroyed while connected
  // must not leak them.
  if (allocator_ != nullptr) {
    allocator_->Decommit();
    allocator_->Release();
    allocator_ = nullptr;
  }
  if (input_ != nullptr) {
    input_->Release();
    input_ = nullptr;
  }
}

HRESULT OutputPinBase::CheckPeer(IPin* peer) {
  HRESULT hr = PinBase::CheckPeer(peer);
  if (FAILED(hr)) return hr;
  // The reference lands directly in input_, so a connection attempt that fails later must call
  // ReleasePeer before the next attempt overwrites it.
  hr = peer->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input_));
  if (FAILED(hr)) {
    input_ = nullptr;  // whatever a refusing peer left there is not ours
    return hr;
  }
  return S_OK;
}

// Runs once the peer has accepted the media type. A failure here makes TryConnection disconnect
// the peer again.
HRESULT OutputPinBase::FinishConnection(IPin* /*peer*/) { return ChooseAllocator(input_, &allocator_); }

// The connection code may call this twice for one failure, so cleared pointers make the second
// call do nothing.
HRESULT OutputPinBase::ReleasePeer() {
  if (allocator_ != nullptr) {
    HRESULT hr = allocator_->Decommit();
    // Both pointers are kept on failure, and DropConnection then leaves the pin connected.
    if (FAILED(hr)) return hr;
    allocator_->Release();
    allocator_ = nullptr;
  }
  if (input_ != nullptr) {
    input_->Release();
    input_ = nullptr;
  }
  return S_OK;
}

HRESULT OutputPinBase::ChooseAllocator(IMemInputPin* input, IMemAllocator** allocator) {
  *allocator = nullptr;
  ALLOCATOR_PROPERTIES request = {0, 0, 0, 0};
  // A downstream pin without requirements leaves the zeros.
  input->GetAllocatorRequirements(&request);
  // An alignment of 0 would be refused by MemoryAllocator::SetProperties, while 1 means no
  // constraint.
  if (request.cbAlign == 0) request.cbAlign = 1;

  // First choice: the downstream pin's own allocator.
  HRESULT hr = input->GetAllocator(allocator);
  // Each step runs only if the one before succeeded, so a failure anywhere leads to the second
  // choice.
  if (SUCCEEDED(hr)) hr = ChooseBufferSize(*allocator, &request);
  // FALSE tells the peer that the buffers are not read-only.
  if (SUCCEEDED(hr)) hr = input->NotifyAllocator(*allocator, FALSE);
  if (SUCCEEDED(hr)) return S_OK;
  if (*allocator != nullptr) {
    (*allocator)->Release();
    *allocator = nullptr;
  }

  // Second choice: a memory allocator of our own, asked with the same request.
  hr = CreateDefaultAllocator(allocator);
  if (SUCCEEDED(hr)) hr = ChooseBufferSize(*allocator, &request);
  if (SUCCEEDED(hr)) hr = input->NotifyAllocator(*allocator, FALSE);
  if (FAILED(hr)) {
    if (*allocator != nullptr) {
      (*allocator)->Release();
      *allocator = nullptr;
    }
    // The caller sees the error of the second choice; that of the first is dropped.
    return hr;
  }
  return S_OK;
}

HRESULT OutputPinBase::CreateDefaultAllocator(IMemAllocator** allocator) {
  return MemoryAllocator::Create(allocator);
}

HRESULT OutputPinBase::Activate() {
  if (allocator_ == nullptr) return VFW_E_NO_ALLOCATOR;
  return allocator_->Commit();
}

HRESULT OutputPinBase::Deactivate() {
  if (allocator_ == nullptr) return VFW_E_NO_ALLOCATOR;
  // With a MemoryAllocator this also ends the wait of a thread blocked in GetEmptySample.
  return allocator_->Decommit();
}

HRESULT OutputPinBase::GetEmptySample(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                                      DWORD flags) {
  if (allocator_ == nullptr) return E_NOINTERFACE;
  // May block until a sample returns, unless flags contains AM_GBF_NOWAIT.
  return allocator_->GetBuffer(sample, start, end, flags);
}

// No reference is added or released here, so the caller still has its own to release after
// delivery.
HRESULT OutputPinBase::DeliverSample(IMediaSample* sample) {
  if (input_ == nullptr) return VFW_E_NOT_CONNECTED;
  return input_->Receive(sample);
}

HRESULT OutputPinBase::SendEndOfStream() {
  if (connected_ == nullptr) return VFW_E_NOT_CONNECTED;
  return connected_->EndOfStream();
}

HRESULT OutputPinBase::SendBeginFlush() {
  if (connected_ == nullptr) return VFW_E_NOT_CONNECTED;
  return connected_->BeginFlush();
}

HRESULT OutputPinBase::SendEndFlush() {
  if (connected_ == nullptr) return VFW_E_NOT_CONNECTED;
  return connected_->EndFlush();
}

HRESULT OutputPinBase::SendNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  if (connected_ == nullptr) return VFW_E_NOT_CONNECTED;
  return connected_->NewSegment(start, stop, rate);
}

// This and the two flush calls travel downstream, from output to input, so an output pin refuses
// to receive them.
HRESULT STDMETHODCALLTYPE OutputPinBase::EndOfStream() { return E_UNEXPECTED; }

HRESULT STDMETHODCALLTYPE OutputPinBase::BeginFlush() { return E_UNEXPECTED; }

HRESULT STDMETHODCALLTYPE OutputPinBase::EndFlush() { return E_UNEXPECTED; }
