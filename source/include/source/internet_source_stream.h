// InternetSourceStream: the single output pin of the InternetSourceFilter. Its worker
// (StreamPinBase) fills each sample with the next bytes of the response it is given,
// read straight into the sample's buffer, and stamps it with its byte positions in this
// run: bytes [a, b) get start a and end b. Each sample passes through the filter's
// StreamFacts, which count it and look at a run's first buffer.
//
// Offers MEDIATYPE_Stream with subtype GUID_NULL; accepts any MEDIATYPE_Stream type.
// Asks the allocator for 8 buffers of 8192 bytes.
//
// Ends: the body's normal end is an end-of-stream; a body that broke off for good
// fails the fill with the failure's HRESULT (end-of-stream, then EC_ERRORABORT, from the
// base). Stopping interrupts a fill that waits for the server (InterruptFill): the
// response keeps what it had read and the next run delivers it first.
#pragma once

#include "framework/stream_pin_base.h"
#include "platform/platform.h"

class HttpResponse;
class StreamFacts;

class InternetSourceStream : public StreamPinBase {
 public:
  static constexpr LONG kBufferCount = 8;
  static constexpr LONG kBufferSize = 8192;

  // `facts` (not owned) outlive the pin.
  InternetSourceStream(HRESULT* result, SourceFilterBase* filter, LPCWSTR name, StreamFacts* facts);
  ~InternetSourceStream() override;

  // The response the worker reads (not owned; null: none). Set by Load while the filter
  // is stopped, under the state lock, so never while a worker runs.
  void SetResponse(HttpResponse* response) { response_ = response; }

  // Hooks.
  HRESULT GetOfferedType(MediaType* type) override;
  HRESULT CheckProposedType(const MediaType* type) override;
  HRESULT SetConnectionType(const MediaType* type) override;
  HRESULT ChooseBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT OnWorkerStart() override;
  HRESULT OnWorkerExit() override;
  FillResult FillSample(IMediaSample* sample) override;
  void InterruptFill() override;
  void ResumeFill() override;

 private:
  StreamFacts* const facts_;  // the filter's facts, written as samples pass
  HttpResponse* response_;    // the response the worker reads, or null
};
