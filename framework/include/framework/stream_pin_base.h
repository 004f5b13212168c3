// StreamPinBase: the output pin of a source filter that produces its data on a worker
// thread of its own. The pin enters itself in its SourceFilterBase's pin array when it
// is constructed and leaves it when it is destroyed. When the filter leaves Stopped,
// Activate commits the allocator, starts the worker and sends it Start (Init and Pause
// in one round trip: the worker runs OnWorkerStart, answers, and streams); the worker
// runs the command loop (WorkerMain) and the buffer loop (RunBufferLoop): take an empty
// sample, let FillSample fill it, deliver it, until the data ends (end-of-stream), the
// downstream pin refuses more (quietly), FillSample fails
// (end-of-stream, then EC_ERRORABORT with the failure), FillSample is interrupted (no
// end-of-stream, the data goes on in the next run) or a command arrives (FillResult).
// When the filter stops, Deactivate first lets InterruptFill cut short a fill that
// waits, then decommits the allocator, which releases a worker waiting for a sample,
// sends Stop and Exit and joins the thread; Activate calls ResumeFill before the worker
// starts.
//
// The pin offers exactly one media type, the one GetOfferedType writes.
//
// Threads and locks: Activate and Deactivate hold the filter's state lock while they
// wait for the worker's answer, so nothing that runs on the worker (FillSample and the
// On* hooks included) may wait for that lock. The buffer loop answers commands only
// between samples, so a FillSample that blocks holds up Deactivate until it returns.
#pragma once

#include "framework/fill_result.h"
#include "framework/output_pin_base.h"
#include "framework/worker_thread.h"
#include "platform/platform.h"

class SourceFilterBase;

class StreamPinBase : public WorkerThread, public OutputPinBase {
 public:
  // result: receives the pin array's answer to AddStreamPin (S_OK, E_OUTOFMEMORY, or
  // E_FAIL for a filter that is full); must not be null.
  StreamPinBase(HRESULT* result, SourceFilterBase* filter, LPCWSTR name);
  ~StreamPinBase() override;

  // The command loop on the worker thread.
  DWORD WorkerMain() override;

  // Hooks, in this order.
  // Fills one sample and says what came of it (FillResult). The loop releases the
  // sample.
  virtual FillResult FillSample(IMediaSample* sample) = 0;
  // On the stopping thread, under the state lock, before the worker is told to stop:
  // makes a FillSample that waits return FillResult::Interrupted() soon, and every later
  // one until ResumeFill. Must not wait for the worker. Default: nothing.
  virtual void InterruptFill();
  // On the thread that pauses the filter, under the state lock, before the worker
  // starts: undoes InterruptFill. Default: nothing.
  virtual void ResumeFill();
  // On the worker when it takes Init; a failure ends the thread. Default S_OK.
  virtual HRESULT OnWorkerStart();
  // On the worker before the thread ends. Default S_OK.
  virtual HRESULT OnWorkerExit();
  // On the worker at the start of each run of the buffer loop. Default S_OK.
  virtual HRESULT OnStreamingStart();
  // The buffer loop.
  virtual HRESULT RunBufferLoop();
  // Writes the pin's one media type. Default E_UNEXPECTED, nothing written.
  virtual HRESULT GetOfferedType(MediaType* type);

  // PinBase hooks.
  HRESULT Activate() override;
  HRESULT Deactivate() override;
  // Equal to the offered type: S_OK, else E_FAIL. Under the state lock.
  HRESULT CheckProposedType(const MediaType* type) override;
  // Position 0 is the offered type. Under the state lock.
  HRESULT GetMediaTypeAt(LONG position, MediaType* type) override;

  // IPin: the pin's identifier in its filter ("1" for the first pin), in task memory.
  HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;

  SourceFilterBase* SourceFilter() const { return source_filter_; }
  // Makes a worker that is still recorded leave and joins it; nothing when there is
  // none. The filter's destructor calls it for every pin while the pins are whole
  // (a worker can outlive Stop when the allocator refused to decommit).
  void EndWorker();

 private:
  SourceFilterBase* const source_filter_;  // the filter whose pin array holds this pin, no reference
  LONG volatile in_command_loop_;          // 1 while the worker answers commands (after Init, until Exit)
};
