/*
 * Supplies a filter and a stream pin whose hooks follow a PinScript. A hook typically writes its
 * name to the shared log first, then either returns the scripted answer or hands over to the base
 * class. The framework calls the hooks and the test reads the log, the counters and the recorded
 * requests afterwards.
 */
#include "support/test_filters.h"

#include <cstring>

namespace test_support {

TestSourceFilter::TestSourceFilter() : SourceFilterBase(nullptr, CLSID_TestSourceFilter) {}

TestSourceFilter* TestSourceFilter::Create() {
  auto* filter = new TestSourceFilter();
  filter->InnerAddRef();
  return filter;
}

TestStreamPin::TestStreamPin(HRESULT* result, SourceFilterBase* filter, const PinScript& script_in,
                             LPCWSTR name)
    : StreamPinBase(result, filter, name), script(script_in) {}

void TestStreamPin::Log(const std::string& call) {
  if (script.log != nullptr) script.log->Add(call);
}

HRESULT TestStreamPin::CheckProposedType(const MediaType* type) {
  Log("CheckProposedType");
  if (script.check_type) return script.check_type(*type);
  return StreamPinBase::CheckProposedType(type);
}

HRESULT TestStreamPin::SetConnectionType(const MediaType* type) {
  Log("SetConnectionType");
  return StreamPinBase::SetConnectionType(type);
}

HRESULT TestStreamPin::ChooseBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  Log("ChooseBufferSize");
  // Kept before the script overwrites it, so the test sees the values the framework passed in.
  seen_requests.push_back(*request);
  *request = script.buffers;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  // The granted size decides, not the requested one: asking for 64 with min_buffer 100 gives
  // E_FAIL if 64 is granted, but S_OK if the allocator grants 128.
  return actual.cbBuffer < script.min_buffer ? E_FAIL : S_OK;
}

FillResult TestStreamPin::FillSample(IMediaSample* sample) {
  // The old value is the sample's index, so the first call passes 0 to the script and leaves fills
  // at 1.
  int n = fills++;
  if (script.log_fill) Log("FillSample");
  return script.fill ? script.fill(sample, n) : FillResult::End();
}

HRESULT TestStreamPin::OnWorkerStart() {
  ++worker_starts;
  Log("OnWorkerStart");
  return script.on_worker_start;
}

HRESULT TestStreamPin::OnWorkerExit() {
  Log("OnWorkerExit");
  return script.on_worker_exit;
}

HRESULT TestStreamPin::OnStreamingStart() {
  Log("OnStreamingStart");
  return S_OK;
}

// Only raises a flag. A script.fill that blocks has to watch interrupted itself in order to return
// early.
void TestStreamPin::InterruptFill() {
  ++interrupts;
  interrupted = true;
}

void TestStreamPin::ResumeFill() { interrupted = false; }

HRESULT TestStreamPin::GetOfferedType(MediaType* type) {
  if (!script.offers) return E_UNEXPECTED;
  type->SetMajorType(script.offered.major);
  type->SetMinorType(script.offered.sub);
  type->formattype = script.offered.format;
  if (!script.format.empty()) {
    // Frees any format block the type already holds, since the pointer to it is overwritten next.
    ReleaseMediaTypeContents(type);
    type->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(script.format.size()));
    if (type->pbFormat == nullptr) return E_OUTOFMEMORY;
    std::memcpy(type->pbFormat, script.format.data(), script.format.size());
    type->cbFormat = static_cast<ULONG>(script.format.size());
  }
  return S_OK;
}

}  // namespace test_support
