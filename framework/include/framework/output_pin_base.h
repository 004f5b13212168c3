// OutputPinBase: the PinBase of a pin that sends samples downstream through the memory
// transport. It obtains the downstream pin's IMemInputPin when a connection is
// attempted, agrees an allocator with it when the connection completes (the downstream
// pin's own first, else a MemoryAllocator of the framework), commits and decommits the
// allocator as the filter starts and stops, and offers the streaming operations a
// derived pin uses: GetEmptySample, DeliverSample and the Send* operations.
//
// The streaming operations take no lock. They read the allocator, the downstream input
// and the connected pin unguarded: those change only while the filter is stopped, when
// no worker runs.
#pragma once

#include "framework/pin_base.h"
#include "platform/platform.h"

class OutputPinBase : public PinBase {
 public:
  OutputPinBase(FilterBase* filter, platform::CriticalSection* lock, LPCWSTR name);
  // Gives back what a connection that was never broken still holds.
  ~OutputPinBase() override;

  // Hooks, in this order.
  // Agrees an allocator through the downstream input; on failure *allocator is null.
  virtual HRESULT ChooseAllocator(IMemInputPin* input, IMemAllocator** allocator);
  // Sets the allocator's properties from the request (which it may rewrite).
  virtual HRESULT ChooseBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
  // An empty sample from the allocator (E_NOINTERFACE without one); may wait.
  virtual HRESULT GetEmptySample(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                                 DWORD flags);
  // IMemInputPin::Receive downstream (VFW_E_NOT_CONNECTED without it). Takes no
  // reference: the caller still releases the sample.
  virtual HRESULT DeliverSample(IMediaSample* sample);
  // A new MemoryAllocator of the framework: its handoffs use no kernel object.
  virtual HRESULT CreateDefaultAllocator(IMemAllocator** allocator);
  // Passed to the connected pin; VFW_E_NOT_CONNECTED without one.
  virtual HRESULT SendEndOfStream();
  virtual HRESULT SendBeginFlush();
  virtual HRESULT SendEndFlush();
  virtual HRESULT SendNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

  // PinBase hooks: commit / decommit (VFW_E_NO_ALLOCATOR without an allocator).
  HRESULT Activate() override;
  HRESULT Deactivate() override;
  // The direction check, then the peer's IMemInputPin.
  HRESULT CheckPeer(IPin* peer) override;
  // Decommits and releases the allocator (a refused decommit keeps everything), then
  // releases the downstream input.
  HRESULT ReleasePeer() override;
  // ChooseAllocator with the downstream input into the allocator field.
  HRESULT FinishConnection(IPin* peer) override;

  // Input-side IPin operations: E_UNEXPECTED on an output pin.
  HRESULT STDMETHODCALLTYPE EndOfStream() override;
  HRESULT STDMETHODCALLTYPE BeginFlush() override;
  HRESULT STDMETHODCALLTYPE EndFlush() override;

  IMemAllocator* Allocator() const { return allocator_; }
  IMemInputPin* DownstreamInput() const { return input_; }

 protected:
  IMemAllocator* allocator_;  // the agreed allocator, one reference held, or null
  IMemInputPin* input_;       // the peer's IMemInputPin, one reference held, or null
};
