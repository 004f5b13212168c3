// The media runtime: DirectShow's records, constants, identifiers and interfaces,
// each interface with its slots in their real order.
#pragma once

#include "platform/com.h"
#include "platform/types.h"

#if defined(_WIN32)

#include <dshow.h>

#else  // Linux

using REFERENCE_TIME = LONGLONG;
using HEVENT = DWORD_PTR;
using HSEMAPHORE = DWORD_PTR;
using OAFilterState = LONG;
using OAEVENT = LONG_PTR;
using OAHWND = LONG_PTR;

// The failure codes have their top bit set and so pass through MAKE_HRESULT_CODE as unsigned
// literals. The VFW_S codes are positive and satisfy SUCCEEDED, so a caller that cares about them
// has to compare for them explicitly.
constexpr HRESULT VFW_S_NO_MORE_ITEMS = 0x00040103;
constexpr HRESULT VFW_E_INVALIDMEDIATYPE = MAKE_HRESULT_CODE(0x80040200u);
constexpr HRESULT VFW_E_INVALIDSUBTYPE = MAKE_HRESULT_CODE(0x80040201u);
constexpr HRESULT VFW_E_NEED_OWNER = MAKE_HRESULT_CODE(0x80040202u);
constexpr HRESULT VFW_E_ENUM_OUT_OF_SYNC = MAKE_HRESULT_CODE(0x80040203u);
constexpr HRESULT VFW_E_ALREADY_CONNECTED = MAKE_HRESULT_CODE(0x80040204u);
constexpr HRESULT VFW_E_FILTER_ACTIVE = MAKE_HRESULT_CODE(0x80040205u);
constexpr HRESULT VFW_E_NO_TYPES = MAKE_HRESULT_CODE(0x80040206u);
constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = MAKE_HRESULT_CODE(0x80040207u);
constexpr HRESULT VFW_E_INVALID_DIRECTION = MAKE_HRESULT_CODE(0x80040208u);
constexpr HRESULT VFW_E_NOT_CONNECTED = MAKE_HRESULT_CODE(0x80040209u);
constexpr HRESULT VFW_E_NO_ALLOCATOR = MAKE_HRESULT_CODE(0x8004020Au);
constexpr HRESULT VFW_E_RUNTIME_ERROR = MAKE_HRESULT_CODE(0x8004020Bu);
constexpr HRESULT VFW_E_BUFFER_NOTSET = MAKE_HRESULT_CODE(0x8004020Cu);
constexpr HRESULT VFW_E_BUFFER_OVERFLOW = MAKE_HRESULT_CODE(0x8004020Du);
constexpr HRESULT VFW_E_BADALIGN = MAKE_HRESULT_CODE(0x8004020Eu);
constexpr HRESULT VFW_E_ALREADY_COMMITTED = MAKE_HRESULT_CODE(0x8004020Fu);
constexpr HRESULT VFW_E_BUFFERS_OUTSTANDING = MAKE_HRESULT_CODE(0x80040210u);
constexpr HRESULT VFW_E_NOT_COMMITTED = MAKE_HRESULT_CODE(0x80040211u);
constexpr HRESULT VFW_E_SIZENOTSET = MAKE_HRESULT_CODE(0x80040212u);
constexpr HRESULT VFW_E_NO_CLOCK = MAKE_HRESULT_CODE(0x80040213u);
constexpr HRESULT VFW_E_NO_SINK = MAKE_HRESULT_CODE(0x80040214u);
constexpr HRESULT VFW_E_NO_INTERFACE = MAKE_HRESULT_CODE(0x80040215u);
constexpr HRESULT VFW_E_NOT_FOUND = MAKE_HRESULT_CODE(0x80040216u);
constexpr HRESULT VFW_E_CANNOT_CONNECT = MAKE_HRESULT_CODE(0x80040217u);
constexpr HRESULT VFW_E_CANNOT_RENDER = MAKE_HRESULT_CODE(0x80040218u);
constexpr HRESULT VFW_E_STATE_CHANGED = MAKE_HRESULT_CODE(0x80040223u);
constexpr HRESULT VFW_E_NOT_STOPPED = MAKE_HRESULT_CODE(0x80040224u);
constexpr HRESULT VFW_E_NOT_PAUSED = MAKE_HRESULT_CODE(0x80040225u);
constexpr HRESULT VFW_E_NOT_RUNNING = MAKE_HRESULT_CODE(0x80040226u);
constexpr HRESULT VFW_E_WRONG_STATE = MAKE_HRESULT_CODE(0x80040227u);
constexpr HRESULT VFW_E_START_TIME_AFTER_END = MAKE_HRESULT_CODE(0x80040228u);
constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = MAKE_HRESULT_CODE(0x8004022Au);
constexpr HRESULT VFW_E_SAMPLE_REJECTED = MAKE_HRESULT_CODE(0x8004022Bu);
constexpr HRESULT VFW_E_SAMPLE_REJECTED_EOS = MAKE_HRESULT_CODE(0x8004022Cu);
constexpr HRESULT VFW_E_DUPLICATE_NAME = MAKE_HRESULT_CODE(0x8004022Du);
// Has the same low bits as VFW_E_DUPLICATE_NAME but with the severity bit clear: AddFilter did add
// the filter, only under a changed name.
constexpr HRESULT VFW_S_DUPLICATE_NAME = 0x0004022D;
constexpr HRESULT VFW_E_TIMEOUT = MAKE_HRESULT_CODE(0x8004022Eu);
constexpr HRESULT VFW_E_UNSUPPORTED_STREAM = MAKE_HRESULT_CODE(0x80040265u);
constexpr HRESULT VFW_E_NOT_IN_GRAPH = MAKE_HRESULT_CODE(0x8004025Fu);
// The answer of GetState while a state change is still unfinished. It counts as success, so
// SUCCEEDED alone does not show that the state was reached.
constexpr HRESULT VFW_S_STATE_INTERMEDIATE = 0x00040237;
constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = MAKE_HRESULT_CODE(0x80040249u);
constexpr HRESULT VFW_E_MEDIA_TIME_NOT_SET = MAKE_HRESULT_CODE(0x80040251u);
// The sample has a start time but no end of its own; as a success code it still leaves the start
// usable.
constexpr HRESULT VFW_S_NO_STOP_TIME = 0x00040270;

// Event codes travel from IMediaEventSink::Notify to IMediaEvent::GetEvent with two parameters,
// whose meaning depends on the code.
constexpr LONG EC_COMPLETE = 0x01;
constexpr LONG EC_USERABORT = 0x02;
constexpr LONG EC_ERRORABORT = 0x03;
constexpr LONG EC_TIME = 0x04;
constexpr LONG EC_REPAINT = 0x05;
constexpr LONG EC_STREAM_ERROR_STOPPED = 0x06;
constexpr LONG EC_SHUTTING_DOWN = 0x0C;
// The first code of the range that filters use for events of their own.
constexpr LONG EC_USER = 0x8000;

// Passed to IMediaEventEx::SetNotifyFlags to turn event notification off; 0 turns it on again.
constexpr LONG AM_MEDIAEVENT_NONOTIFY = 0x01;

// When the graph picks filters by itself, it tries higher merits first and leaves out those at
// MERIT_DO_NOT_USE or below. Values between the named ones are valid: 0x600001 ranks just ahead of
// MERIT_NORMAL.
constexpr DWORD MERIT_PREFERRED = 0x800000;
constexpr DWORD MERIT_NORMAL = 0x600000;
constexpr DWORD MERIT_UNLIKELY = 0x400000;
constexpr DWORD MERIT_DO_NOT_USE = 0x200000;

// Bits for REGFILTERPINS2::dwFlags that replace the four BOOL members of REGFILTERPINS. An output
// pin that may exist many times is 0x4 | 0x8 = 0xC.
constexpr DWORD REG_PINFLAG_B_ZERO = 0x1;
constexpr DWORD REG_PINFLAG_B_RENDERER = 0x2;
constexpr DWORD REG_PINFLAG_B_MANY = 0x4;
constexpr DWORD REG_PINFLAG_B_OUTPUT = 0x8;

// Bits for the flags of IMemAllocator::GetBuffer, which can be combined. With AM_GBF_NOWAIT the
// call fails when no buffer is free instead of blocking until one is released.
constexpr DWORD AM_GBF_PREVFRAMESKIPPED = 1;
constexpr DWORD AM_GBF_NOTASYNCPOINT = 2;
constexpr DWORD AM_GBF_NOWAIT = 4;

// The fixed underlying type keeps the size the same across library boundaries. Paused lies between
// the other two: a graph going from stopped to running passes through it, so that renderers can be
// given their first data.
enum FILTER_STATE : int { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
enum PIN_DIRECTION : int { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };
enum QualityMessageType : int { Famine = 0, Flood = 1 };

// Describes the data on a connection and owns what it points to: the format block comes from
// CoTaskMemAlloc and pUnk, when not null, holds a reference. A plain struct assignment shares
// both, so a real copy must duplicate the block and add a reference, or the block will be freed
// twice.
struct AM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  // When true, lSampleSize gives the size of every sample; when false, lSampleSize carries no
  // meaning.
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG lSampleSize;
  // Says which structure pbFormat points to. Check it together with cbFormat before casting the
  // pointer, since a block shorter than the structure would be read past its end.
  GUID formattype;
  IUnknown* pUnk;
  ULONG cbFormat;
  BYTE* pbFormat;
};

// A request or an answer in the negotiation between two pins. cbBuffer excludes the prefix, which
// lies in front of the address a sample reports: 4 buffers of 4096 bytes with a prefix of 16 need
// at least 4 * (4096 + 16) = 16448 bytes.
struct ALLOCATOR_PROPERTIES {
  LONG cBuffers;
  LONG cbBuffer;
  LONG cbAlign;
  LONG cbPrefix;
};

// Sent upstream by a renderer to say how well it keeps up. Proportion is in thousandths of the
// present rate, so 800 asks for 80 % of the data; Late and TimeStamp are in units of 100 ns.
// IQualityControl::Notify takes this record by value, so its layout is part of the call.
struct Quality {
  QualityMessageType Type;
  LONG Proportion;
  REFERENCE_TIME Late;
  REFERENCE_TIME TimeStamp;
};

// Declared ahead because the records and interfaces below point to each other in cycles, for
// example a pin to its filter and a filter to its pins.
struct IBaseFilter;
struct IEnumPins;
struct IEnumMediaTypes;
struct IFilterGraph;
struct IMemAllocator;
struct IMediaSample;
struct IReferenceClock;

// Filled by IPin::QueryPinInfo. A non-null pFilter carries a reference that the caller must
// release, even when only the name or the direction was wanted. The name has room for 127
// characters and the terminator.
struct PIN_INFO {
  IBaseFilter* pFilter;
  PIN_DIRECTION dir;
  WCHAR achName[128];
};

// Filled by IBaseFilter::QueryFilterInfo. pGraph is null while the filter is in no graph;
// otherwise the caller must release it.
struct FILTER_INFO {
  WCHAR achName[128];
  IFilterGraph* pGraph;
};

// Holds pointers rather than identifiers, so the GUIDs pointed to must live at least as long as
// the record is in use.
struct REGPINTYPES {
  const CLSID* clsMajorType;
  const CLSID* clsMinorType;
};

// The first form of a pin description, used through REGFILTER2::rgPins. lpMediaType points to an
// array of nMediaTypes entries.
struct REGFILTERPINS {
  LPWSTR strName;
  BOOL bRendered;
  BOOL bOutput;
  BOOL bZero;
  BOOL bMany;
  const CLSID* clsConnectsToFilter;
  const WCHAR* strConnectsToPin;
  UINT nMediaTypes;
  const REGPINTYPES* lpMediaType;
};

struct REGPINMEDIUM {
  CLSID clsMedium;
  DWORD dw1;
  DWORD dw2;
};

// The second form of a pin description, used through REGFILTER2::rgPins2. Both array pointers go
// with the count declared just before them.
struct REGFILTERPINS2 {
  DWORD dwFlags;
  UINT cInstances;
  UINT nMediaTypes;
  const REGPINTYPES* lpMediaType;
  UINT nMediums;
  const REGPINMEDIUM* lpMedium;
  const CLSID* clsPinCategory;
};

// Registration data for IFilterMapper2::RegisterFilter. dwVersion decides which arm of the union
// is read: 1 means cPins and rgPins, 2 means cPins2 and rgPins2. The arms have the same shape but
// point to records of different layout, so a wrong version makes the reader misinterpret the pins.
struct REGFILTER2 {
  DWORD dwVersion;
  DWORD dwMerit;
  union {
    struct {
      ULONG cPins;
      const REGFILTERPINS* rgPins;
    };
    struct {
      ULONG cPins2;
      const REGFILTERPINS2* rgPins2;
    };
  };
};

struct REGFILTER {
  CLSID Clsid;
  LPWSTR Name;
};

// Callers reach these methods by their position in the virtual table, not by name. After the three
// of IUnknown, GetTime has slot 3; inserting, reordering or overloading a method, or adding a
// virtual destructor, would send calls from separately built libraries to the wrong function. The
// same holds for the interfaces below.
struct IReferenceClock : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* time) = 0;
  // A single notification: the event is set once the clock reaches base_time + stream_time. With
  // 50000000 and 10000000 that is 60000000, or 6 s on the clock. The cookie allows Unadvise to
  // cancel it earlier.
  virtual HRESULT STDMETHODCALLTYPE AdviseTime(REFERENCE_TIME base_time, REFERENCE_TIME stream_time,
                                               HEVENT event, DWORD_PTR* cookie) = 0;
  // Releases the semaphore again and again, first at start_time and then after each period, until
  // Unadvise is called with the cookie.
  virtual HRESULT STDMETHODCALLTYPE AdvisePeriodic(REFERENCE_TIME start_time, REFERENCE_TIME period,
                                                   HSEMAPHORE semaphore, DWORD_PTR* cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unadvise(DWORD_PTR cookie) = 0;
};

// Derives from IPersist, so GetClassID takes slot 3 and Stop slot 4.
struct IMediaFilter : IPersist {
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE Pause() = 0;
  // The argument is the clock time at which stream time is zero, so stream time is clock time
  // minus start. With a start of 60000000, a clock reading of 75000000 means 15000000, or 1.5 s
  // into the stream.
  virtual HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) = 0;
  // State changes may finish on another thread, so this waits up to the timeout and answers
  // VFW_S_STATE_INTERMEDIATE if the change is still under way.
  virtual HRESULT STDMETHODCALLTYPE GetState(DWORD timeout_ms, FILTER_STATE* state) = 0;
  // A null clock is valid and means running without synchronisation, as fast as the data can be
  // processed.
  virtual HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) = 0;
};

struct IPin;

struct IBaseFilter : IMediaFilter {
  virtual HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** enumerator) = 0;
  // Takes the identifier that IPin::QueryId gives out, which need not be the name shown in
  // PIN_INFO.
  virtual HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) = 0;
  // A null graph tells the filter that it is leaving. The filter keeps the graph pointer without
  // adding a reference; the graph already holds one on the filter, and a cycle would keep both
  // alive forever.
  virtual HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* vendor_info) = 0;
};

struct IPin : IUnknown {
  // Called on the output pin, which negotiates and then calls ReceiveConnection on the other one.
  // The type may be null or partly filled in, which leaves the rest to the pins.
  virtual HRESULT STDMETHODCALLTYPE Connect(IPin* receive_pin, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) = 0;
  // Undoes only this pin's side, so breaking a connection takes a call on both pins.
  virtual HRESULT STDMETHODCALLTYPE Disconnect() = 0;
  virtual HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) = 0;
  // Fills the caller's record with a copy, whose format block and pUnk the caller must then free.
  virtual HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) = 0;
  // A refusal is S_FALSE, which passes SUCCEEDED; compare with S_OK.
  virtual HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** enumerator) = 0;
  // E_NOTIMPL is a meaningful answer here: each input pin is taken to feed every output pin.
  virtual HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE EndOfStream() = 0;
  // Makes the pin refuse data and release blocked calls until EndFlush. It must therefore come
  // from a thread other than the one that may be blocked in Receive, or it could never be made.
  virtual HRESULT STDMETHODCALLTYPE BeginFlush() = 0;
  virtual HRESULT STDMETHODCALLTYPE EndFlush() = 0;
  // Announces the range and rate of the samples that follow; their time stamps count from the
  // segment's start.
  virtual HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;
};

struct IEnumPins : IUnknown {
  // S_OK means the full count was delivered, S_FALSE that fewer were, so a loop has to test for
  // S_OK and not SUCCEEDED. fetched may be null only for a count of 1. The caller releases the
  // pins received. If the filter's pins change meanwhile, the answer is VFW_E_ENUM_OUT_OF_SYNC and
  // Reset is needed.
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, IPin** pins, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumPins** enumerator) = 0;
};

struct IEnumMediaTypes : IUnknown {
  // Returns allocated records. For each one the caller frees the format block, releases pUnk and
  // then frees the record itself with CoTaskMemFree.
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** enumerator) = 0;
};

struct IEnumFilters : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, IBaseFilter** filters, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumFilters** enumerator) = 0;
};

struct IFilterGraph : IUnknown {
  // The graph holds a reference on the filter until it is removed. If the name is taken, the graph
  // may choose another and answer VFW_S_DUPLICATE_NAME.
  virtual HRESULT STDMETHODCALLTYPE AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveFilter(IBaseFilter* filter) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumFilters(IEnumFilters** enumerator) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindFilterByName(LPCWSTR name, IBaseFilter** filter) = 0;
  // Connects just these two pins without inserting other filters, unlike IGraphBuilder::Connect.
  virtual HRESULT STDMETHODCALLTYPE ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reconnect(IPin* pin) = 0;
  virtual HRESULT STDMETHODCALLTYPE Disconnect(IPin* pin) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDefaultSyncSource() = 0;
};

struct IGraphBuilder : IFilterGraph {
  // May add intermediate filters, chosen by merit, when the pins cannot agree directly.
  virtual HRESULT STDMETHODCALLTYPE Connect(IPin* out, IPin* in) = 0;
  virtual HRESULT STDMETHODCALLTYPE Render(IPin* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE RenderFile(LPCWSTR file, LPCWSTR playlist) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** filter) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetLogFile(DWORD_PTR file) = 0;
  virtual HRESULT STDMETHODCALLTYPE Abort() = 0;
  // Answers S_FALSE after Abort, so long operations should compare with S_OK.
  virtual HRESULT STDMETHODCALLTYPE ShouldOperationContinue() = 0;
};

struct IMediaSample : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetPointer(BYTE** buffer) = 0;
  virtual LONG STDMETHODCALLTYPE GetSize() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
  // Null pointers clear the times, after which GetTime answers VFW_E_SAMPLE_TIME_NOT_SET.
  virtual HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
  // Answers yes or no as S_OK or S_FALSE, as do IsPreroll and IsDiscontinuity; SUCCEEDED would be
  // true for both.
  virtual HRESULT STDMETHODCALLTYPE IsSyncPoint() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL sync_point) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsPreroll() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPreroll(BOOL preroll) = 0;
  // The number of valid bytes, at most GetSize, which is the capacity of the buffer.
  virtual LONG STDMETHODCALLTYPE GetActualDataLength() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG length) = 0;
  // Answers S_FALSE with a null pointer while the type is unchanged. Otherwise the caller gets an
  // allocated copy to free, and the new type applies from this sample on.
  virtual HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** type) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsDiscontinuity() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL discontinuity) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG* start, LONGLONG* end) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG* start, LONGLONG* end) = 0;
};

// Order of use: SetProperties, Commit, GetBuffer as often as needed, Decommit. The properties
// cannot be changed while the allocator is committed or buffers are outstanding.
struct IMemAllocator : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request,
                                                  ALLOCATOR_PROPERTIES* actual) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* props) = 0;
  virtual HRESULT STDMETHODCALLTYPE Commit() = 0;
  virtual HRESULT STDMETHODCALLTYPE Decommit() = 0;
  // Blocks while no buffer is free, unless AM_GBF_NOWAIT is given. Decommit wakes the waiting
  // callers and makes them fail, which lets a streaming thread end on stop.
  virtual HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                              REFERENCE_TIME* end, DWORD flags) = 0;
  // Called by the sample itself when its last reference goes, not by the filters that use it.
  virtual HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* sample) = 0;
};

struct IMemInputPin : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) = 0;
  // Tells the input pin which allocator was chosen. With read_only true the pin must not alter the
  // samples, as others may be using the same buffer.
  virtual HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL read_only) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) = 0;
  // The sender must stop on anything but S_OK; S_FALSE also means that no more data is wanted, as
  // during a flush. A receiver that keeps the sample after returning has to add a reference.
  virtual HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReceiveCanBlock() = 0;
};

// The pull side of a connection: a parser that reads the stream at positions of its own
// asks its upstream pin for this interface and reads through it, synchronously or with a
// queue of requests on media samples whose times give byte positions (times in units of
// 100 ns per byte).
struct IAsyncReader : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props,
                                                     IMemAllocator** actual) = 0;
  // Queues a read and returns. WaitForNext later hands back the sample with the same user value,
  // which identifies the request because completions may arrive in another order.
  virtual HRESULT STDMETHODCALLTYPE Request(IMediaSample* sample, DWORD_PTR user) = 0;
  virtual HRESULT STDMETHODCALLTYPE WaitForNext(DWORD timeout_ms, IMediaSample** sample, DWORD_PTR* user) = 0;
  virtual HRESULT STDMETHODCALLTYPE SyncReadAligned(IMediaSample* sample) = 0;
  // Unlike SyncReadAligned, takes a plain buffer and has no alignment demands on position or
  // length.
  virtual HRESULT STDMETHODCALLTYPE SyncRead(LONGLONG position, LONG length, BYTE* buffer) = 0;
  virtual HRESULT STDMETHODCALLTYPE Length(LONGLONG* total, LONGLONG* available) = 0;
  virtual HRESULT STDMETHODCALLTYPE BeginFlush() = 0;
  virtual HRESULT STDMETHODCALLTYPE EndFlush() = 0;
};

struct IQualityControl : IUnknown {
  // self is the filter that sends the message, not the one that receives it.
  virtual HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* self, Quality q) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSink(IQualityControl* sink) = 0;
};

struct IMediaEventSink : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Notify(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
};

// Derives from IDispatch, which has seven slots with those of IUnknown, so Run takes slot 7.
struct IMediaControl : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE Run() = 0;
  virtual HRESULT STDMETHODCALLTYPE Pause() = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetState(LONG timeout_ms, OAFilterState* state) = 0;
  virtual HRESULT STDMETHODCALLTYPE RenderFile(BSTR file) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddSourceFilter(BSTR file, IDispatch** filter) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_FilterCollection(IDispatch** collection) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RegFilterCollection(IDispatch** collection) = 0;
  virtual HRESULT STDMETHODCALLTYPE StopWhenReady() = 0;
};

struct IMediaEvent : IDispatch {
  // The handle belongs to the graph: the caller may wait on it but must not close it.
  virtual HRESULT STDMETHODCALLTYPE GetEventHandle(OAEVENT* handle) = 0;
  // The parameters may hold strings or references, so each event obtained must be passed to
  // FreeEventParams with the same code and values.
  virtual HRESULT STDMETHODCALLTYPE GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2,
                                             LONG timeout_ms) = 0;
  virtual HRESULT STDMETHODCALLTYPE WaitForCompletion(LONG timeout_ms, LONG* code) = 0;
  virtual HRESULT STDMETHODCALLTYPE CancelDefaultHandling(LONG code) = 0;
  virtual HRESULT STDMETHODCALLTYPE RestoreDefaultHandling(LONG code) = 0;
  virtual HRESULT STDMETHODCALLTYPE FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
};

struct IMediaEventEx : IMediaEvent {
  // Posts the message to the window when events are waiting, with instance as its lParam. Several
  // events may be queued by then, so the handler should call GetEvent until it fails.
  virtual HRESULT STDMETHODCALLTYPE SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instance) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetNotifyFlags(LONG flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNotifyFlags(LONG* flags) = 0;
};

struct IEnumRegFilters : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, REGFILTER** filters, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumRegFilters** enumerator) = 0;
};

// The older registration interface, built up call by call: the filter first, then its pins, then
// the types of each pin. Class identifiers are passed by value here, but by reference or pointer
// in IFilterMapper2.
struct IFilterMapper : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE RegisterFilter(CLSID clsid, LPCWSTR name, DWORD merit) = 0;
  virtual HRESULT STDMETHODCALLTYPE RegisterFilterInstance(CLSID clsid, LPCWSTR name, CLSID* instance) = 0;
  virtual HRESULT STDMETHODCALLTYPE RegisterPin(CLSID filter, LPCWSTR name, BOOL rendered, BOOL output,
                                                BOOL zero, BOOL many, CLSID connects_to_filter,
                                                LPCWSTR connects_to_pin) = 0;
  virtual HRESULT STDMETHODCALLTYPE RegisterPinType(CLSID filter, LPCWSTR pin_name, CLSID major_type,
                                                    CLSID sub_type) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnregisterFilter(CLSID filter) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnregisterFilterInstance(CLSID instance) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnregisterPin(CLSID filter, LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumMatchingFilters(IEnumRegFilters** enumerator, DWORD merit,
                                                        BOOL input_needed, CLSID in_major, CLSID in_sub,
                                                        BOOL render, BOOL output_needed, CLSID out_major,
                                                        CLSID out_sub) = 0;
};

struct IFilterMapper2 : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateCategory(REFCLSID category, DWORD merit, LPCWSTR description) = 0;
  // A null category means CLSID_LegacyAmFilterCategory; RegisterFilter treats it the same way.
  virtual HRESULT STDMETHODCALLTYPE UnregisterFilter(const CLSID* category, LPCOLESTR instance,
                                                     REFCLSID filter) = 0;
  virtual HRESULT STDMETHODCALLTYPE RegisterFilter(REFCLSID filter, LPCWSTR name, IMoniker** moniker,
                                                   const CLSID* category, LPCOLESTR instance,
                                                   const REGFILTER2* info) = 0;
  // The type arrays hold pairs of major type and subtype, and the counts are of pairs:
  // input_type_count = 2 means that 4 GUIDs are read from input_types.
  virtual HRESULT STDMETHODCALLTYPE EnumMatchingFilters(
      IEnumMoniker** enumerator, DWORD flags, BOOL exact_match, DWORD merit, BOOL input_needed,
      DWORD input_type_count, const GUID* input_types, const REGPINMEDIUM* medium_in,
      const CLSID* pin_category_in, BOOL render, BOOL output_needed, DWORD output_type_count,
      const GUID* output_types, const REGPINMEDIUM* medium_out, const CLSID* pin_category_out) = 0;
};

struct IAMovieSetup : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Register() = 0;
  virtual HRESULT STDMETHODCALLTYPE Unregister() = 0;
};

struct IFileSourceFilter : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Load(LPCOLESTR file_name, const AM_MEDIA_TYPE* type) = 0;
  // The name is allocated for the caller, who frees it with CoTaskMemFree; the type's format block
  // needs freeing too.
  virtual HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* file_name, AM_MEDIA_TYPE* type) = 0;
};

struct IFileSinkFilter : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetFileName(LPCOLESTR file_name, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* file_name, AM_MEDIA_TYPE* type) = 0;
};

struct IAMOpenProgress : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryProgress(LONGLONG* total, LONGLONG* current) = 0;
  virtual HRESULT STDMETHODCALLTYPE AbortOperation() = 0;
};

constexpr ULONG AM_FILTER_MISC_FLAGS_IS_RENDERER = 0x1;
constexpr ULONG AM_FILTER_MISC_FLAGS_IS_SOURCE = 0x2;

// What kind of filter this is; the graph counts renderers to know when a stream is complete.
struct IAMFilterMiscFlags : IUnknown {
  // Returns the flag bits directly rather than an HRESULT, so the result must not be tested with
  // SUCCEEDED.
  virtual ULONG STDMETHODCALLTYPE GetMiscFlags() = 0;
};

// inline lets this header be included in many source files while each identifier remains one
// object with one address. The macro is undefined at the end of the header so that its name does
// not leak.
#define DSHOW_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  inline constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

// Many of these identifiers differ only in the first field, so a comparison must cover the whole
// GUID and a new entry needs care with that field.
DSHOW_GUID(IID_IMediaFilter, 0x56A86899, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DSHOW_GUID(IID_IBaseFilter, 0x56A86895, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DSHOW_GUID(IID_IPin, 0x56A86891, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DSHOW_GUID(IID_IEnumPins, 0x56A86892, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DSHOW_GUID(IID_IEnumFilters, 0x56A86893, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DSHOW_GUID(IID_IEnumMediaTypes, 0x89C31040, 0x846B, 0x11CE, 0x97, 0xD3, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);
DSHOW_GUID(IID_IReferenceClock, 0x56A86897, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DSHOW_GUID(IID_IMediaSample, 0x56A8689A, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DSHOW_GUID(IID_IMemAllocator, 0x56A8689C, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DSHOW_GUID(IID_IMemInputPin, 0x56A8689D, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DSHOW_GUID(IID_IFilterGraph, 0x56A8689F, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DSHOW_GUID(IID_IMediaEventSink, 0x56A868A2, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DSHOW_GUID(IID_IFilterMapper, 0x56A868A3, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DSHOW_GUID(IID_IEnumRegFilters, 0x56A868A4, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DSHOW_GUID(IID_IQualityControl, 0x56A868A5, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DSHOW_GUID(IID_IFileSourceFilter, 0x56A868A6, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DSHOW_GUID(IID_IAsyncReader, 0x56A868AA, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DSHOW_GUID(IID_IGraphBuilder, 0x56A868A9, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DSHOW_GUID(IID_IMediaControl, 0x56A868B1, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DSHOW_GUID(IID_IMediaEvent, 0x56A868B6, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DSHOW_GUID(IID_IMediaEventEx, 0x56A868C0, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DSHOW_GUID(IID_IFilterMapper2, 0xB79BB0B0, 0x33C1, 0x11D1, 0xAB, 0xE1, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x75);
DSHOW_GUID(IID_IFileSinkFilter, 0xA2104830, 0x7C70, 0x11CF, 0x8B, 0xCE, 0x00, 0xAA, 0x00, 0xA3, 0xF1, 0xA6);
DSHOW_GUID(IID_IAMovieSetup, 0xA3D8CEC0, 0x7E5A, 0x11CF, 0xBB, 0xC5, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x20);
DSHOW_GUID(IID_IAMOpenProgress, 0x8E1C39A1, 0xDE53, 0x11CF, 0xAA, 0x63, 0x00, 0x80, 0xC7, 0x44, 0x52, 0x8D);
DSHOW_GUID(IID_IAMFilterMiscFlags, 0x2DD74950, 0xA890, 0x11D1, 0xAB, 0xE8, 0x00, 0xA0, 0xC9, 0x05, 0xF3,
           0x75);

// Class identifiers name an object to create with CoCreateInstance, while the IID values above
// name the interface to ask it for.
DSHOW_GUID(CLSID_MemoryAllocator, 0x1E651CC0, 0xB199, 0x11D0, 0x82, 0x12, 0x00, 0xC0, 0x4F, 0xC3, 0x2C, 0x45);
DSHOW_GUID(CLSID_SystemClock, 0xE436EBB1, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DSHOW_GUID(CLSID_FilterMapper, 0xE436EBB2, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DSHOW_GUID(CLSID_FilterGraph, 0xE436EBB3, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DSHOW_GUID(CLSID_FilterMapper2, 0xCDA42200, 0xBD88, 0x11D0, 0xBD, 0x4E, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);
DSHOW_GUID(CLSID_LegacyAmFilterCategory, 0x083863F1, 0x70DE, 0x11D0, 0xBD, 0x40, 0x00, 0xA0, 0xC9, 0x11, 0xCE,
           0x86);
DSHOW_GUID(CLSID_ActiveMovieCategories, 0xDA4E3DA0, 0xD07D, 0x11D0, 0xBD, 0x50, 0x00, 0xA0, 0xC9, 0x11, 0xCE,
           0x86);
DSHOW_GUID(CLSID_FileWriter, 0x8596E5F0, 0x0DA5, 0x11D0, 0xBD, 0x21, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);

DSHOW_GUID(MEDIATYPE_Stream, 0xE436EB83, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DSHOW_GUID(MEDIATYPE_Video, 0x73646976, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
DSHOW_GUID(MEDIATYPE_Audio, 0x73647561, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
DSHOW_GUID(MEDIASUBTYPE_NULL, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
// The byte streams' subtypes that the runtime's parsers are registered for.
DSHOW_GUID(MEDIASUBTYPE_MPEG1System, 0xE436EB84, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
           0x70);
DSHOW_GUID(MEDIASUBTYPE_MPEG1VideoCD, 0xE436EB85, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
           0x70);
DSHOW_GUID(MEDIASUBTYPE_MPEG1Video, 0xE436EB86, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
           0x70);
DSHOW_GUID(MEDIASUBTYPE_MPEG1Audio, 0xE436EB87, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7,
           0x70);
DSHOW_GUID(MEDIASUBTYPE_Avi, 0xE436EB88, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DSHOW_GUID(MEDIASUBTYPE_WAVE, 0xE436EB8B, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DSHOW_GUID(MEDIASUBTYPE_AU, 0xE436EB8C, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DSHOW_GUID(MEDIASUBTYPE_AIFF, 0xE436EB8D, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
DSHOW_GUID(MEDIASUBTYPE_PCM, 0x00000001, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
// Used as formattype when a media type has no format block, in which case cbFormat is 0 and
// pbFormat is null.
DSHOW_GUID(FORMAT_None, 0x0F6417D6, 0xC318, 0x11D0, 0xA4, 0x3F, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96);

#undef DSHOW_GUID

#endif  // Linux
