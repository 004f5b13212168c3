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
// base). Either way the facts' transfer state is set before the fill returns, so before
// the end-of-stream goes out. Stopping interrupts a fill that waits for the server
// (InterruptFill): the response keeps what it had read and the next run delivers it first.
//
// A live stream: ICY metadata, when the response carries it, is taken out of each read
// in place (MetadataSplitter), so samples hold audio alone and positions count it; each
// new title (also a chained Ogg stream's, OggTitles) goes to the station's facts and is
// posted as INETSOURCE_EC_TITLE. A drop is posted as INETSOURCE_EC_STREAM_DROPPED, a
// return as INETSOURCE_EC_STREAM_RESUMED, and the first sample after it is marked as a
// discontinuity.
#pragma once

#include "framework/stream_pin_base.h"
#include "platform/platform.h"
#include "source/http_response.h"
#include "source/metadata_splitter.h"
#include "source/ogg_titles.h"

class StationFacts;
class StreamFacts;

class InternetSourceStream : public StreamPinBase,
                             private HttpResponse::DropObserver,
                             private MetadataSplitter::BlockSink,
                             private OggTitles::TitleSink {
 public:
  static constexpr LONG kBufferCount = 8;
  static constexpr LONG kBufferSize = 8192;

  // `facts` and `station` (not owned) outlive the pin.
  InternetSourceStream(HRESULT* result, SourceFilterBase* filter, LPCWSTR name, StreamFacts* facts,
                       StationFacts* station);
  ~InternetSourceStream() override;

  // The response the worker reads (not owned; null: none), from its first byte; `titles`:
  // look for titles in it. Set by Load while the filter is stopped, under the state lock,
  // so never while a worker runs.
  void SetResponse(HttpResponse* response, bool titles);
  // What a response tells the pin of a live stream's drops.
  HttpResponse::DropObserver* DropObserver() { return this; }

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
  // The response's reports, on the worker.
  void StreamDropped(HRESULT reason) override;
  void TakeBlock(const BYTE* block, DWORD size, DWORD audio_before) override;
  void TakeTitle(const BYTE* title, DWORD title_size, const BYTE* url, DWORD url_size,
                 DWORD audio_before) override;
  // A title at `audio_before` bytes into the sample being filled.
  void NoteTitle(const BYTE* title, DWORD title_size, const BYTE* url, DWORD url_size, DWORD audio_before);

  StreamFacts* const facts_;     // the filter's facts, written as samples pass
  StationFacts* const station_;  // the station's fields and titles, written as they come
  HttpResponse* response_;       // the response the worker reads, or null
  bool titles_;                  // titles are looked for (metadata was asked for)
  MetadataSplitter splitter_;    // takes the current answer's metadata out
  OggTitles ogg_titles_;         // finds the titles of a chained Ogg stream's comments
  ULONGLONG sample_start_;       // the stream position of the sample being filled
  bool discontinuity_;           // the next sample is the first after a gap
};
