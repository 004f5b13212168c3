// InternetSourceStream: the single output pin of the InternetSourceFilter. Its worker
// (StreamPinBase) fills each sample with the next bytes of the filter's HttpResponse,
// read straight into the sample's buffer, and stamps it with its byte positions in this
// run: bytes [a, b) get start a and end b. The first non-empty buffer of a run goes
// through the sniffing rules.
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

class InternetSourceFilter;

class InternetSourceStream : public StreamPinBase {
 public:
  static constexpr LONG kBufferCount = 8;
  static constexpr LONG kBufferSize = 8192;

  InternetSourceStream(HRESULT* result, InternetSourceFilter* filter, LPCWSTR name);
  ~InternetSourceStream() override;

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

  // Bytes received so far in the current run (the start position of the next sample).
  ULONGLONG BytesReceived();
  // The header length computed from this run's first buffer.
  LONG HeaderLength();
  // Load's reset of the byte count.
  void ResetByteCount();

 private:
  InternetSourceFilter* const filter_;      // the owning filter: its response and content type
  platform::CriticalSection counter_lock_;  // leaf lock over the next three fields
  ULONGLONG byte_count_;                    // bytes received in this run; next sample's start
  LONG header_length_;                      // the header-length rule's result on the first buffer
  bool first_buffer_;                       // true until this run's first non-empty buffer is examined
};
