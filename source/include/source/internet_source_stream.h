// InternetSourceStream: the single output pin of the InternetSourceFilter. Its worker
// (StreamPinBase) fills each sample with the next bytes of the HTTP response that Load
// opened, one network read per sample straight into the sample's buffer, and stamps it
// with its byte positions in the body: bytes [a, b) get start a and end b. The first
// non-empty buffer of a run goes through the sniffing rules.
//
// Offers MEDIATYPE_Stream with subtype GUID_NULL; accepts any MEDIATYPE_Stream type.
// Asks the allocator for 8 buffers of 8192 bytes.
//
// Reading: the session is asynchronous. A fill asks how much is available; when that
// has to wait for the server, the worker waits on the request's RequestCompletion; then
// it reads at most what is available, until the sample is full or the body ends.
//
// Stopping: the worker answers the stop command only between samples, and a server may
// stall for long. Deactivate therefore interrupts the wait for data: the fill ends at
// once (S_FALSE, dropping what it had read, so the downstream pin may see an
// end-of-stream while the filter stops) and the query stays pending in WinINet. The
// response stays open: a later run waits for that query and continues the body.
#pragma once

#include "framework/stream_pin_base.h"
#include "platform/platform.h"
#include "source/request_completion.h"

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
  HRESULT FillSample(IMediaSample* sample) override;
  HRESULT Deactivate() override;

  // Bytes received so far in the current run (the start position of the next sample).
  ULONGLONG BytesReceived();
  // The header length computed from this run's first buffer.
  LONG HeaderLength();
  // Load's reset of the byte count.
  void ResetByteCount();

 private:
  // Fills `data` with up to `size` bytes of the body; the count, or -1 when interrupted.
  LONG ReadBody(HINTERNET request, RequestCompletion* completion, BYTE* data, LONG size);

  InternetSourceFilter* const filter_;      // the owning filter: request handle and content type
  platform::CriticalSection counter_lock_;  // leaf lock over the next three fields
  ULONGLONG byte_count_;                    // bytes received in this run; next sample's start
  LONG header_length_;                      // the header-length rule's result on the first buffer
  bool first_buffer_;                       // true until this run's first non-empty buffer is examined
};
