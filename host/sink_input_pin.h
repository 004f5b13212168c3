// SinkInputPin: the one input pin of the host's sink filter. It accepts any media type
// of major type MEDIATYPE_Stream and offers none. It offers its own memory allocator,
// with a pool larger than the source asks for (kPoolBuffers): the writer holds samples
// until their bytes are written, and the source keeps filling the others meanwhile. Any
// other allocator is accepted too (the writer is told its pool's size). Every sample it
// receives goes to the SampleWriter. End-of-stream reaches the graph as EC_COMPLETE
// through the filter.
//
// Threads: the IMemInputPin operations and EndOfStream come from the source's streaming
// thread and take no filter lock; the connection operations come from the graph under
// the filter's state lock (PinBase).
#pragma once

#include <atomic>

#include "framework/pin_base.h"
#include "platform/platform.h"

class SampleWriter;

class SinkInputPin : public PinBase, public IMemInputPin {
 public:
  // filter and lock: the owning sink filter and its state lock; writer: where the bytes
  // go (not owned, outlives the pin).
  SinkInputPin(FilterBase* filter, platform::CriticalSection* lock, SampleWriter* writer);
  ~SinkInputPin() override;

  // The fewest buffers the pin's own allocator grants.
  static constexpr LONG kPoolBuffers = 256;

  // IMemInputPin, then the pin base's interfaces.
  HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID riid, void** ppv) override;

  // PinBase hooks.
  // S_OK for MEDIATYPE_Stream with any subtype and format, else S_FALSE.
  HRESULT CheckProposedType(const MediaType* type) override;
  // The pin proposes nothing: VFW_S_NO_MORE_ITEMS at every position.
  HRESULT GetMediaTypeAt(LONG position, MediaType* type) override;
  // A new run: the end of the last one and any flush are forgotten.
  HRESULT Activate() override;
  HRESULT Deactivate() override;

  IMPLEMENT_FORWARDING_IUNKNOWN

  // IPin operations left to the pin.
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
  HRESULT STDMETHODCALLTYPE EndOfStream() override;
  HRESULT STDMETHODCALLTYPE BeginFlush() override;
  HRESULT STDMETHODCALLTYPE EndFlush() override;

  // IMemInputPin
  HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) override;
  HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL read_only) override;
  HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;
  HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
  HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) override;
  HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override;

  // The pin's name and its identifier, as QueryPinInfo, QueryId and FindPin know it.
  static const WCHAR kId[];

 private:
  SampleWriter* const writer_;       // receives the bytes, not owned
  IMemAllocator* allocator_;         // the pin's own allocator (one reference), or null if none could be made
  std::atomic<bool> flushing_;       // between BeginFlush and EndFlush: samples are dropped
  std::atomic<bool> end_of_stream_;  // EndOfStream came in this run: samples are refused
};
