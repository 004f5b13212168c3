// Scripted doubles of what sits downstream of an output pin: the downstream input pin
// (IPin and IMemInputPin), its media-type enumerator, an allocator with its samples.
// Each records the calls it receives, in order, in a CallLog that several doubles (and
// the framework test pins) may share, answers with scripted results, and keeps its own
// reference count so that tests can check what the framework still holds.
//
// Every double is born with one reference, the test's; Release it at the end.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "framework/media_type.h"
#include "platform/platform.h"
#include "support/call_log.h"
#include "support/counted_double.h"
#include "support/input_pin_double.h"
#include "support/test_signal.h"

namespace test_support {

class ScriptedAllocator;

// A sample of a ScriptedAllocator's pool. Its last Release gives it back; its count is
// the pool's, not a CountedDouble's: 0 while pooled, and a release too many is a fault.
class ScriptedSample final : public IMediaSample {
 public:
  ScriptedSample(ScriptedAllocator* owner, LONG size);
  ~ScriptedSample();

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetPointer(BYTE** buffer) override;
  LONG STDMETHODCALLTYPE GetSize() override { return size_; }
  HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
  HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
  HRESULT STDMETHODCALLTYPE IsSyncPoint() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE IsPreroll() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetPreroll(BOOL) override { return S_OK; }
  LONG STDMETHODCALLTYPE GetActualDataLength() override { return length_; }
  HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG length) override;
  HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** type) override;
  HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE IsDiscontinuity() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG*, LONGLONG*) override { return S_OK; }

  // Handed out by the allocator with one reference.
  void HandOut();
  // A tag the test may write into the sample (FillSample does) to follow it downstream.
  std::atomic<int> tag{-1};

 private:
  ScriptedAllocator* const owner_;  // the pool it belongs to
  const LONG size_;                 // bytes of the buffer
  std::vector<BYTE> buffer_;        // the buffer
  std::atomic<LONG> refs_{0};       // references while handed out
  LONG length_ = 0;                 // the actual data length
  REFERENCE_TIME start_ = 0;        // the time stamps last set
  REFERENCE_TIME end_ = 0;
};

// An allocator with a fixed pool of samples. GetBuffer waits while the pool is empty,
// until a sample comes back or Decommit is called; it fails while not committed.
class ScriptedAllocator final : public IMemAllocator, public CountedDouble {
 public:
  // log: where SetProperties, Commit and Decommit are recorded (may be null).
  explicit ScriptedAllocator(CallLog* log, int pool_size = 4, LONG buffer_size = 64);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return AddRefDouble(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseDouble(); }
  HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request,
                                          ALLOCATOR_PROPERTIES* actual) override;
  HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* props) override;
  HRESULT STDMETHODCALLTYPE Commit() override;
  HRESULT STDMETHODCALLTYPE Decommit() override;
  HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                                      DWORD flags) override;
  HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* sample) override;

  // Called by a sample on its last Release; a second return is recorded as a fault.
  void ReturnSample(ScriptedSample* sample);

  // Scripted results.
  std::atomic<HRESULT> set_properties_result{S_OK};
  std::atomic<HRESULT> commit_result{S_OK};
  std::atomic<HRESULT> decommit_result{S_OK};
  std::atomic<LONG> granted_buffer_size{0};  // when not 0, the cbBuffer granted

  // What happened.
  ALLOCATOR_PROPERTIES last_request{};  // the request SetProperties last saw
  std::atomic<int> handed_out{0};       // samples given by GetBuffer
  std::atomic<int> returned{0};         // samples given back
  std::atomic<int> faults{0};           // a sample returned while not handed out
  std::atomic<int> waiting{0};          // GetBuffer calls now waiting for a sample
  bool IsCommitted();
  int Outstanding() { return handed_out.load() - returned.load(); }

 private:
  ~ScriptedAllocator() override;

  CallLog* const log_;                 // may be null
  platform::CriticalSection lock_;     // guards the pool and the commit state
  ChangeSignal changed_;               // a sample came back or the state changed
  std::vector<ScriptedSample*> all_;   // every sample, owned
  std::vector<ScriptedSample*> free_;  // the pooled samples
  std::vector<bool> out_;              // per sample of all_: handed out now
  bool committed_ = false;             // between Commit and Decommit
  ALLOCATOR_PROPERTIES props_{};       // the granted properties
};

// An enumerator over a list of media types, handing out task-allocated deep copies.
class ScriptedTypeEnumerator final : public IEnumMediaTypes, public CountedDouble {
 public:
  ScriptedTypeEnumerator(CallLog* log, const std::vector<const AM_MEDIA_TYPE*>& types);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return AddRefDouble(); }
  ULONG STDMETHODCALLTYPE Release() override { return ReleaseDouble(); }
  HRESULT STDMETHODCALLTYPE Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override;
  HRESULT STDMETHODCALLTYPE Reset() override;
  HRESULT STDMETHODCALLTYPE Clone(IEnumMediaTypes** enumerator) override;

  HRESULT reset_result = S_OK;   // what Reset answers
  static std::atomic<int> live;  // enumerators not yet destroyed

 private:
  ~ScriptedTypeEnumerator() override;

  CallLog* const log_;                // may be null
  std::vector<AM_MEDIA_TYPE> types_;  // deep copies, released in the destructor
  size_t position_ = 0;               // the next type
};

// The downstream input pin: IPin and IMemInputPin on one object. Every call that the
// connection protocol makes is logged; its answers are scripted below.
class ScriptedDownstreamPin final : public InputPinDouble {
 public:
  explicit ScriptedDownstreamPin(CallLog* log);

  // IPin
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  HRESULT STDMETHODCALLTYPE Disconnect() override;
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override;
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** enumerator) override;
  HRESULT STDMETHODCALLTYPE EndOfStream() override;
  HRESULT STDMETHODCALLTYPE BeginFlush() override;
  HRESULT STDMETHODCALLTYPE EndFlush() override;
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  // IMemInputPin
  HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) override;
  HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL read_only) override;
  HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;
  HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
  HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override { return S_FALSE; }

  // Script. Set before connecting; the streaming ones may change while streaming.
  PIN_DIRECTION direction = PINDIR_INPUT;
  bool has_mem_input = true;  // answers IID_IMemInputPin
  HRESULT receive_connection_result = S_OK;
  // Per media type offered to ReceiveConnection: when set, decides instead of the above.
  std::function<HRESULT(const AM_MEDIA_TYPE&)> accept_type;
  HRESULT requirements_result = S_OK;
  bool requirements_write = false;         // write requirements on GetAllocatorRequirements
  ALLOCATOR_PROPERTIES requirements{};     // what is written then
  IMemAllocator* own_allocator = nullptr;  // handed out by GetAllocator (reference held)
  HRESULT get_allocator_result = S_OK;     // VFW_E_NO_ALLOCATOR when own_allocator is null
  HRESULT notify_allocator_result = S_OK;
  int notify_failing_calls = -1;  // how many NotifyAllocator calls get the result above (-1: all)
  std::vector<const AM_MEDIA_TYPE*> offered_types;  // listed by EnumMediaTypes (copied when asked)
  HRESULT enum_media_types_result = S_OK;
  HRESULT enum_reset_result = S_OK;  // the enumerator's Reset answer
  // The answer to the n-th Receive (from 0); when not set S_OK.
  std::function<HRESULT(int n)> receive_result;
  bool log_receive = false;               // record every Receive in the log
  std::atomic<bool> hold_samples{false};  // keep a reference on every received sample
  void ReleaseHeld();                     // gives the kept samples back

  // What happened.
  ScriptedTypeEnumerator* last_enumerator = nullptr;  // the last one handed out (no reference)
  std::atomic<int> receives{0};
  std::atomic<int> end_of_streams{0};
  // Time stamps of the received samples, in order of arrival.
  std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>> ReceivedTimes();
  std::vector<int> ReceivedTags();

 private:
  ~ScriptedDownstreamPin() override;

  // As receive_connection_result or accept_type say, connected or not.
  HRESULT AcceptConnection(const AM_MEDIA_TYPE& type) override;
  // Logs the query; has_mem_input decides.
  bool OffersMemInput() override;
  PIN_DIRECTION Direction() override { return direction; }

  CallLog* const log_;                       // may be null
  platform::CriticalSection received_lock_;  // guards the two lists below
  std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>> received_times_;
  std::vector<int> received_tags_;
  std::vector<IMediaSample*> held_;  // samples kept while hold_samples is set
};

// A media type built in one expression, for tables of cases.
struct TypeRecipe {
  GUID major = GUID_NULL;
  GUID sub = GUID_NULL;
  GUID format = GUID_NULL;
};
// Allocated with new; delete with DeleteType.
AM_MEDIA_TYPE* NewType(const TypeRecipe& recipe);
void DeleteType(AM_MEDIA_TYPE* type);

}  // namespace test_support
