// A source filter and a stream pin of the tests' own, built on the framework's bases,
// whose hooks are scripted and recorded: the pin's hook calls go to the same CallLog
// as the calls on the downstream doubles, so one log shows the whole protocol.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "framework/source_filter_base.h"
#include "framework/stream_pin_base.h"
#include "support/scripted_pins.h"

namespace test_support {

// {3C5B2A10-7D4E-4F61-9A0B-2E8D51C7F3A4}: the class of TestSourceFilter.
inline constexpr CLSID CLSID_TestSourceFilter = {
    0x3C5B2A10, 0x7D4E, 0x4F61, {0x9A, 0x0B, 0x2E, 0x8D, 0x51, 0xC7, 0xF3, 0xA4}};

class TestSourceFilter : public SourceFilterBase {
 public:
  // A new filter holding one reference (the caller's), with no pins.
  static TestSourceFilter* Create();

  const FilterSetup* SetupRecord() override { return setup; }
  void SetPinVersion(LONG version) { pin_version_ = version; }

  const FilterSetup* setup = nullptr;  // what SetupRecord answers

 private:
  TestSourceFilter();
};

// What a TestStreamPin does in its hooks.
struct PinScript {
  CallLog* log = nullptr;  // where the hooks record themselves (may be null)
  // The one type offered; GetOfferedType fails with E_UNEXPECTED when offers is false.
  TypeRecipe offered{MEDIATYPE_Stream, GUID_NULL, GUID_NULL};
  bool offers = true;
  std::vector<BYTE> format;  // the offered type's format block, when not empty
  // Replaces the base CheckProposedType when set.
  std::function<HRESULT(const AM_MEDIA_TYPE&)> check_type;
  // ChooseBufferSize asks the allocator for these, then refuses a granted cbBuffer
  // below min_buffer with E_FAIL.
  ALLOCATOR_PROPERTIES buffers{2, 64, 1, 0};
  LONG min_buffer = 0;
  // The answer of FillSample for the n-th sample (from 0); by default the end at once.
  std::function<FillResult(IMediaSample* sample, int n)> fill;
  bool log_fill = false;  // record every FillSample in the log
  HRESULT on_worker_start = S_OK;
  HRESULT on_worker_exit = S_OK;
};

class TestStreamPin : public StreamPinBase {
 public:
  // Adds itself to the filter; result receives AddStreamPin's answer.
  TestStreamPin(HRESULT* result, SourceFilterBase* filter, const PinScript& script,
                LPCWSTR name = WSTR("Test Stream"));

  HRESULT CheckProposedType(const MediaType* type) override;
  HRESULT SetConnectionType(const MediaType* type) override;
  HRESULT ChooseBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  FillResult FillSample(IMediaSample* sample) override;
  HRESULT OnWorkerStart() override;
  HRESULT OnWorkerExit() override;
  HRESULT OnStreamingStart() override;
  HRESULT GetOfferedType(MediaType* type) override;
  void InterruptFill() override;
  void ResumeFill() override;

  void SetOwnTypesFirst(bool first) { own_types_first_ = first; }
  void SetMediaTypeVersion(LONG version) { media_type_version_ = version; }
  void SetReconnectWhileActive(bool allowed) { reconnect_while_active_ = allowed; }

  PinScript script;                                 // may be changed while stopped
  std::vector<ALLOCATOR_PROPERTIES> seen_requests;  // what each ChooseBufferSize received
  std::atomic<int> fills{0};                        // FillSample calls so far
  std::atomic<int> worker_starts{0};                // OnWorkerStart calls so far
  std::atomic<bool> interrupted{false};             // InterruptFill called and ResumeFill not since
  std::atomic<int> interrupts{0};                   // InterruptFill calls so far

 private:
  void Log(const std::string& call);
};

}  // namespace test_support
