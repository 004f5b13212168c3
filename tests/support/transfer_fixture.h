// The fixture of the transfer tests: the source fixture, plus what a test of a transfer
// that breaks off needs to see: the abort events (and whether the end of stream came
// before them), the resumed requests, the progress totals and the error object of a
// failed Load.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/source_fixture.h"

namespace test_support {

// An event graph that also notes, for each event, whether the pin had its end of stream.
class OrderedEventGraph : public ScriptedGraph {
 public:
  explicit OrderedEventGraph(CapturePin** pin) : ScriptedGraph(Lifetime::kTestOwned), pin_(pin) {}
  HRESULT STDMETHODCALLTYPE Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override;
  // For each EC_ERRORABORT: its param1, and whether end-of-stream had reached the pin.
  std::vector<std::pair<HRESULT, bool>> Aborts();

 private:
  CapturePin** pin_;                              // the fixture's pin, read at each event
  std::mutex mutex_;                              // guards aborts_
  std::vector<std::pair<HRESULT, bool>> aborts_;  // in order posted
};

// The filter's sample size.
constexpr std::size_t kSample = 8192;
// param1 of EC_ERRORABORT for each failure: 0x80072EFF, 0x80072EFE, 0x80072EE2.
constexpr HRESULT kReset = HRESULT_FROM_WIN32(ERROR_INTERNET_CONNECTION_RESET);
constexpr HRESULT kAborted =
    HRESULT_FROM_WIN32(ERROR_INTERNET_CONNECTION_ABORTED);  // ended early, bad framing
constexpr HRESULT kTimeout = HRESULT_FROM_WIN32(ERROR_INTERNET_TIMEOUT);
constexpr HRESULT kNone = S_OK;  // no EC_ERRORABORT

// A downstream pin whose first Receive holds the worker this long, as a slow filter.
class HoldingPin : public CapturePin {
 public:
  explicit HoldingPin(int hold_ms) : hold_ms_(hold_ms) {}
  HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;

 private:
  int hold_ms_;
  std::atomic<bool> held_{false};
};

class TransferFixture : public SourceFixture {
 protected:
  void SetUp() override;
  // Puts a HoldingPin in place of the capture pin (before Connect).
  void HoldFirstSample(int hold_ms);

  // Load (which must succeed), connect, run until end of stream or `bound_ms`, stop. The
  // worker is gone afterwards: every event it posts is in.
  void RunToEnd(const std::string& url, int bound_ms = 30000);
  // param1 of every EC_ERRORABORT posted; each must have come after the end of stream.
  std::vector<HRESULT> Aborts();
  // The requests on `path` that asked for a range, in order.
  std::vector<RecordedRequest> Resumes(const std::string& path);
  // IAMOpenProgress::QueryProgress and ::AbortOperation, IInternetSourceInfo::GetTotalLength.
  void Progress(LONGLONG* total, LONGLONG* current);
  HRESULT AbortOperation();
  ULONG TotalLength();
  // The description of the calling thread's error object, taken (GetErrorInfo), after the
  // filter said through ISupportErrorInfo that IFileSourceFilter sets one; "" if none.
  std::string ErrorDescription();

  OrderedEventGraph events_{&capture_};
};

}  // namespace test_support
