// InternetSourceStream: the single output pin of the InternetSourceFilter. Its worker
// (StreamPinBase) fills each sample with the next bytes of the HTTP response that Load
// opened, one network read per sample straight into the sample's buffer, and stamps it
// with its byte positions in the body: bytes [a, b) get start a and end b. The first
// non-empty buffer of a run goes through the sniffing rules.
//
// Offers MEDIATYPE_Stream with subtype GUID_NULL; accepts any MEDIATYPE_Stream type.
// Asks the allocator for 8 buffers of 8192 bytes.
//
// Stopping: the worker answers the stop command only between samples, and a read from
// a stalled server may block for long. Deactivate therefore first forbids new reads,
// then gives a read in progress a short grace to finish; a read still blocked after it
// is cut short by closing the request, so that response is gone and a later run ends
// at once. A read that returns in time leaves the response open, and a later run
// continues it. A fill that finds reads forbidden ends the stream (S_FALSE), so the
// downstream pin may see an end-of-stream while the filter stops.
#pragma once

#include "framework/stream_pin_base.h"
#include "platform/platform.h"

class InternetSourceFilter;

class InternetSourceStream : public StreamPinBase {
 public:
  static constexpr LONG kBufferCount = 8;
  static constexpr LONG kBufferSize = 8192;
  // How long Deactivate lets a read in progress finish before it closes the request.
  static constexpr DWORD kStopGraceMs = 20;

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
  friend class InternetSourceFilter;  // replaces the request under read_lock_

  // Ends a read that is still blocked after the grace by closing the request.
  void CutStalledRead();

  InternetSourceFilter* const filter_;      // the owning filter: request handle and content type
  platform::CriticalSection counter_lock_;  // leaf lock over the next three fields
  ULONGLONG byte_count_;                    // bytes received in this run; next sample's start
  LONG header_length_;                      // the header-length rule's result on the first buffer
  bool first_buffer_;                       // true until this run's first non-empty buffer is examined

  platform::CriticalSection read_lock_;  // leaf lock over reading_ and the request handle's fate
  bool reading_;                         // the worker is inside a network read
  bool stopping_;                        // a stop has begun: no new read starts until the next run
  platform::Event read_done_{platform::Event::Reset::Manual};  // set when a read a stop waits for ends
};
