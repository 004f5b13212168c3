#include "load_call.h"

#include "com_ref.h"
#include "platform/console.h"
#include "text.h"

namespace {

constexpr DWORD kWaitStepMs = 20;
// After AbortOperation, how long Load may take to return before it is abandoned.
constexpr DWORD kAbortWaitMs = 500;

// One Load call, shared by the host's thread and the calling thread; deleted by the
// host once the call has ended, and left alone when it is abandoned.
struct LoadCall {
  IFileSourceFilter* filter;  // one reference held for the call
  WideString url;             // what to load
  HRESULT result = E_FAIL;    // Load's answer, once done is set
  std::string reason;         // the error object's description, once done is set
  platform::Event done{platform::Event::Reset::Manual};
};

// The description of the error object that a failed call left on this thread, when the
// object says it sets them for IFileSourceFilter: one line, printable.
std::string ErrorObjectReason(IFileSourceFilter* filter) {
  ComRef<ISupportErrorInfo> support;
  if (FAILED(support.QueryFrom(filter, IID_ISupportErrorInfo)) ||
      support->InterfaceSupportsErrorInfo(IID_IFileSourceFilter) != S_OK) {
    return {};
  }
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return {};
  BSTR description = nullptr;
  std::string reason;
  if (SUCCEEDED(info->GetDescription(&description)) && description != nullptr) {
    reason = Narrow(description);
    SysFreeString(description);
  }
  info->Release();
  for (char& c : reason) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  while (!reason.empty() && (reason.back() == ' ' || reason.back() == '.')) reason.pop_back();
  // It may quote the server (an error status's reason phrase).
  return PrintableText(reason);
}

DWORD RunLoad(void* raw) {
  auto* call = static_cast<LoadCall*>(raw);
  // Error objects are kept per thread: this one must read its own.
  HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  call->result = call->filter->Load(call->url.c_str(), nullptr);
  if (FAILED(call->result)) call->reason = ErrorObjectReason(call->filter);
  call->filter->Release();
  if (SUCCEEDED(com)) CoUninitialize();
  call->done.Set();
  return 0;
}

}  // namespace

LoadResult LoadWithin(IFileSourceFilter* filter, IAMOpenProgress* progress, const std::string& url,
                      bool has_deadline, std::chrono::steady_clock::time_point deadline) {
  LoadResult result;
  auto* call = new LoadCall;
  call->filter = filter;
  call->filter->AddRef();
  call->url = Widen(url);
  platform::ThreadHandle thread = platform::StartThread(&RunLoad, call);
  if (thread == nullptr) {
    RunLoad(call);
  } else {
    bool stopped = false;
    while (!stopped && !call->done.Wait(kWaitStepMs)) {
      if (platform::InterruptRequested()) {
        result.end = LoadEnd::kInterrupted;
        stopped = true;
      } else if (has_deadline && std::chrono::steady_clock::now() >= deadline) {
        result.end = LoadEnd::kTimedOut;
        stopped = true;
      }
    }
    if (stopped &&
        (progress == nullptr || FAILED(progress->AbortOperation()) || !call->done.Wait(kAbortWaitMs))) {
      result.abandoned = true;
      return result;  // the call keeps its reference and its record
    }
    platform::JoinThread(thread);
    if (stopped) {
      delete call;
      return result;
    }
  }
  result.hr = call->result;
  result.reason = call->reason;
  result.end = SUCCEEDED(result.hr) ? LoadEnd::kLoaded : LoadEnd::kFailed;
  delete call;
  return result;
}
