// The File Writer (CLSID_FileWriter): the stock sink a host puts at the end of a graph
// to get a stream into a file. One input pin, "in", that takes any media type and
// proposes none; IFileSinkFilter names the file (only while stopped). The file is
// created (or emptied) when the filter pauses from Stopped and closed when it stops.
// Each sample of a MEDIATYPE_Stream connection is written at the byte position its
// start time gives (the time stamps of a stream are byte positions), so samples that
// come out of order land where they belong; a sample without a time, and every sample of
// another type, goes after the last one written. End of stream is reported to the graph
// as EC_COMPLETE (the filter is a renderer). A write that fails fails the Receive with
// the reason (a full disk is HRESULT_FROM_WIN32(ERROR_DISK_FULL)); nothing is retried.
//
// Threads: the graph's thread calls the state changes, the upstream pin's thread
// Receive and EndOfStream. lock_ guards every field below; Receive holds it while it
// writes, so Stop waits for a write under way and never closes the file under it.
#pragma once

#include <mutex>
#include <string>

#include "com/com_class.h"
#include "platform/dshow.h"

namespace platform {
namespace media {

class FileWriter;

// The writer's input pin: part of the filter, whose reference count it uses.
class FileWriterPin final : public IPin, public IMemInputPin {
 public:
  explicit FileWriterPin(FileWriter* filter) : filter_(filter) {}

  // IUnknown, forwarded to the filter for the counts
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IPin
  HRESULT STDMETHODCALLTYPE Connect(IPin* receive_pin, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE Disconnect() override;
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override;
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** enumerator) override;
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) override;
  HRESULT STDMETHODCALLTYPE EndOfStream() override;
  HRESULT STDMETHODCALLTYPE BeginFlush() override;
  HRESULT STDMETHODCALLTYPE EndFlush() override;
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  // IMemInputPin
  HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) override;
  HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL read_only) override;
  HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;
  HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
  HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) override;
  HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override;

 private:
  FileWriter* filter_;  // the filter the pin belongs to
};

class FileWriter final
    : public ComClass<Implements<IBaseFilter, IID_IBaseFilter, IID_IMediaFilter, IID_IPersist>,
                      Implements<IFileSinkFilter, IID_IFileSinkFilter>,
                      Implements<IAMFilterMiscFlags, IID_IAMFilterMiscFlags>> {
 public:
  // The built-in class's creation function; no aggregation.
  static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv);

  // IPersist
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;
  // IMediaFilter
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Pause() override;
  HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
  HRESULT STDMETHODCALLTYPE GetState(DWORD timeout_ms, FILTER_STATE* state) override;
  HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
  HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override;
  // IBaseFilter
  HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** enumerator) override;
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;
  HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* vendor_info) override;
  // IFileSinkFilter
  HRESULT STDMETHODCALLTYPE SetFileName(LPCOLESTR file_name, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* file_name, AM_MEDIA_TYPE* type) override;
  // IAMFilterMiscFlags
  ULONG STDMETHODCALLTYPE GetMiscFlags() override;

 private:
  friend class FileWriterPin;

  FileWriter();
  ~FileWriter() override;

  // The pin's side, called with lock_ held.
  HRESULT WriteLocked(IMediaSample* sample);
  HRESULT CloseFileLocked();

  std::mutex lock_;                     // guards everything below
  FileWriterPin pin_{this};             // the one input pin
  FILTER_STATE state_ = State_Stopped;  // the filter's state
  IReferenceClock* clock_ = nullptr;    // the graph's clock, with a reference, or null
  IFilterGraph* graph_ = nullptr;       // the graph it is in (no reference: the graph holds ours)
  std::u16string name_;                 // its name in the graph
  std::u16string file_name_;            // the file to write, as the host named it
  std::string path_;                    // the same in UTF-8
  GUID file_major_ = GUID_NULL;         // the types SetFileName was given, for GetCurFile
  GUID file_sub_ = GUID_NULL;
  int fd_ = -1;            // the open file, while paused or running
  LONGLONG next_ = 0;      // where a sample without a position goes
  IPin* peer_ = nullptr;   // the connected output pin, with a reference
  AM_MEDIA_TYPE type_{};   // the connection's type, while connected
  bool flushing_ = false;  // between BeginFlush and EndFlush: samples are dropped
  bool ended_ = false;     // end of stream came since the last Pause or flush
};

}  // namespace media
}  // namespace platform
