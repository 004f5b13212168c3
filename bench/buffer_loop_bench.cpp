// Per-sample cost of the stream pin's buffer loop: a trivial FillSample, an allocator
// that always has a sample, a downstream pin whose Receive returns at once. What is
// left is the loop itself: the command test, GetEmptySample, FillSample, DeliverSample
// and the sample's Release.
//
//   BM_BufferLoopDirect: RunBufferLoop on the benchmark thread, batches of samples.
//   BM_BufferLoopWorker: the filter paused and stopped around each batch, so the worker
//                        thread and its commands are included (amortised).
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "framework/source_filter_base.h"
#include "framework/stream_pin_base.h"

namespace {

// Joins one source filter and its pin to stub COM objects that do almost nothing, so the time
// measured belongs to the base classes. Setup builds and connects them; each iteration arms the
// pin with Expect, then lets the loop run until FillSample reports the end. The sample is a member
// of the allocator, the allocator of the downstream pin and that pin of Setup, so no reference
// count decides when a stub dies. In the worker case the end comes back through EndOfStream, which
// wakes the benchmark thread in WaitForEnd.
constexpr CLSID kBenchFilterClass = {
    0x6B1E0C52, 0x93A4, 0x4D0E, {0x8F, 0x21, 0x5C, 0x7A, 0x10, 0x3E, 0xB2, 0x94}};

// One sample, handed out again and again; references are counted but nothing is freed.
class ReusedSample final : public IMediaSample {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // GetBuffer's AddRef takes the count from 0 to 1 and the matching Release takes it back to 0,
  // which destroys nothing because the allocator holds the sample by value.
  ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
  HRESULT STDMETHODCALLTYPE GetPointer(BYTE** buffer) override {
    *buffer = data_;
    return S_OK;
  }
  LONG STDMETHODCALLTYPE GetSize() override { return sizeof(data_); }
  HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE IsSyncPoint() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL) override { return S_OK; }
  // S_FALSE is a success code meaning "no", so a caller has to compare with S_OK; SUCCEEDED would
  // read it as yes.
  HRESULT STDMETHODCALLTYPE IsPreroll() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetPreroll(BOOL) override { return S_OK; }
  LONG STDMETHODCALLTYPE GetActualDataLength() override { return length_; }
  HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG length) override {
    length_ = length;
    return S_OK;
  }
  // S_FALSE with a null type says that the format has not changed since the last sample, and
  // leaves the caller nothing to free.
  HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** type) override {
    *type = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE IsDiscontinuity() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG*, LONGLONG*) override { return S_OK; }

 private:
  std::atomic<ULONG> refs_{0};
  // Kept from one hand-out to the next, since GetBuffer does not reset it; BenchPin sets it to 1
  // on each fill.
  LONG length_ = 0;
  BYTE data_[64] = {};
};

// Keeps no commit state: GetBuffer succeeds before Commit and after Decommit alike, and gives out
// the same sample even while an earlier reference is still held.
class InstantAllocator final : public IMemAllocator {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // A fixed count is enough for an object held by value; staying above zero tells callers that it
  // is still alive.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request,
                                          ALLOCATOR_PROPERTIES* actual) override {
    *actual = *request;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Commit() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Decommit() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*,
                                      DWORD) override {
    // The caller receives a reference of its own, which it gives back with Release on the sample;
    // that does not pass through ReleaseBuffer.
    sample_.AddRef();
    *sample = &sample_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample*) override { return S_OK; }

 private:
  ReusedSample sample_;
};

// A downstream input pin that accepts everything and returns from Receive at once.
class InstantDownstream final : public IPin, public IMemInputPin {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    // The two bases have separate vtables, so each interface needs its own cast before the pointer
    // becomes void*. Every other riid gets the IPin pointer.
    if (IsEqualIID(riid, IID_IMemInputPin)) {
      *ppv = static_cast<IMemInputPin*>(this);
      return S_OK;
    }
    *ppv = static_cast<IPin*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Disconnect() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ConnectedTo(IPin**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override {
    *direction = PINDIR_INPUT;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) override {
    *types = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EndOfStream() override {
    {
      // Changing the flag under the mutex keeps the signal from falling between the waiter's test
      // and its sleep. The notify comes after the unlock, so the woken thread need not wait for
      // this one.
      std::lock_guard<std::mutex> hold(mutex_);
      ended_ = true;
    }
    ended_signal_.notify_all();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE BeginFlush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EndFlush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) override {
    *allocator = &allocator_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator*, BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Receive(IMediaSample*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample**, LONG, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override { return S_FALSE; }

  void WaitForEnd() {
    std::unique_lock<std::mutex> hold(mutex_);
    // The predicate covers an end that arrived before the wait began. Clearing the flag afterwards
    // makes the next batch wait for its own end.
    ended_signal_.wait(hold, [&] { return ended_; });
    ended_ = false;
  }

 private:
  InstantAllocator allocator_;
  std::mutex mutex_;
  std::condition_variable ended_signal_;
  bool ended_ = false;
};

class BenchFilter final : public SourceFilterBase {
 public:
  BenchFilter() : SourceFilterBase(nullptr, kBenchFilterClass) {}
};

// FillSample says "data" for a set number of samples, then "end".
class BenchPin final : public StreamPinBase {
 public:
  BenchPin(HRESULT* result, BenchFilter* filter) : StreamPinBase(result, filter, WSTR("Bench")) {}

  FillResult FillSample(IMediaSample* sample) override {
    // Tested before the decrement, so Expect(16384) gives 16384 samples and the 16385th call says
    // end, as do later calls until Expect is called again.
    if (remaining_ == 0) return FillResult::End();
    --remaining_;
    sample->SetActualDataLength(1);
    return FillResult::Sample();
  }
  HRESULT GetOfferedType(MediaType* type) override {
    type->SetMajorType(MEDIATYPE_Stream);
    return S_OK;
  }
  HRESULT ChooseBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    ALLOCATOR_PROPERTIES actual;
    return allocator->SetProperties(request, &actual);
  }

  // remaining_ is a plain long, so set it only while no loop is running.
  void Expect(long samples) { remaining_ = samples; }
  HRESULT LoopOnce() { return RunBufferLoop(); }

 private:
  long remaining_ = 0;  // samples still to fill in this batch
};

// 16384 samples spread the cost per batch thinly: 100 us of pausing and stopping would add about 6
// ns to each sample.
constexpr long kBatch = 1 << 14;

struct Setup {
  Setup() {
    filter = new BenchFilter();
    // This reference is the one the destructor gives back through BaseFilter()->Release().
    filter->InnerAddRef();
    HRESULT hr;
    pin = new BenchPin(&hr, filter);
    pin->PinInterface()->Connect(&downstream, nullptr);
  }
  ~Setup() {
    // Streaming has to end before the pin is disconnected, and the release comes last because both
    // calls need the filter. The downstream member is destroyed only after this body, so it
    // outlasts them.
    filter->Stop();
    pin->PinInterface()->Disconnect();
    filter->BaseFilter()->Release();
  }
  InstantDownstream downstream;
  BenchFilter* filter;
  BenchPin* pin;
};

void BM_BufferLoopDirect(benchmark::State& state) {
  Setup setup;
  for (auto _ : state) {
    setup.pin->Expect(kBatch);
    benchmark::DoNotOptimize(setup.pin->LoopOnce());
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  // The rate is samples over time, and kInvert turns it into time per sample: 16384 samples in 0.5
  // ms give about 3.05e-8 s, or 30.5 ns.
  state.counters["ns/sample"] = benchmark::Counter(static_cast<double>(state.iterations() * kBatch),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BufferLoopDirect)->Unit(benchmark::kMillisecond);

void BM_BufferLoopWorker(benchmark::State& state) {
  Setup setup;
  for (auto _ : state) {
    // Armed before Pause, because the worker may call FillSample as soon as it starts.
    setup.pin->Expect(kBatch);
    setup.filter->Pause();
    // Stopping before the end arrives could cut the batch short, while the item count assumes all
    // of it was delivered.
    setup.downstream.WaitForEnd();
    setup.filter->Stop();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["ns/sample"] = benchmark::Counter(static_cast<double>(state.iterations() * kBatch),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// The benchmark thread sleeps while the worker streams, so its own CPU time would miss most of the
// work; wall time includes it.
BENCHMARK(BM_BufferLoopWorker)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
