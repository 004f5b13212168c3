// SinkFilter: the host's own renderer at the end of the graph. One input pin
// (SinkInputPin) takes the source's byte stream and writes it through a SampleWriter.
// The host creates it directly (it is registered nowhere) and adds it to the graph.
//
// Born with no reference: the creator takes the first through BaseFilter()->AddRef().
#pragma once

#include "framework/filter_base.h"
#include "platform/platform.h"
#include "sink_input_pin.h"

class SampleWriter;

class SinkFilter : public FilterBase, public IAMFilterMiscFlags {
 public:
  // writer: where the bytes go; not owned, it must outlive the filter.
  explicit SinkFilter(SampleWriter* writer);
  ~SinkFilter() override;

  // IAMFilterMiscFlags, then the filter base's interfaces.
  HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID riid, void** ppv) override;

  LONG PinCount() override;
  PinBase* PinAt(LONG index) override;

  IMPLEMENT_FORWARDING_IUNKNOWN

  // IBaseFilter: "In" names the input pin.
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;
  // IAMFilterMiscFlags: a renderer, so that the graph waits for its end of stream.
  ULONG STDMETHODCALLTYPE GetMiscFlags() override;

  // The input pin's IPin, no reference added.
  IPin* InputPin() { return input_.PinInterface(); }

 private:
  platform::CriticalSection state_lock_;  // the state lock of the filter and its pin
  SinkInputPin input_;                    // the one pin
};
