// The smallest host of the internet source filter: it creates the filter by its class
// identifier, loads a URL, runs it into the system's File Writer and prints what the
// filter learnt. It needs the filter registered (regsvr32 inetsource.dll), inetsource.h
// and the system's COM and media headers, nothing else. Build and run (one command each):
//   x86_64-w64-mingw32-g++ -I include example_host.cpp -o example_host.exe -static
//     -lstrmiids -lole32 -loleaut32 -luuid
//   example_host.exe http://example.org/stream.ogg out.ogg
// Kept short: references are left to the end of the process, and the lines are compact.
// clang-format off
#include <windows.h>
#include <dshow.h>
#include <cstdio>
#include "inetsource/inetsource.h"

#define CHECK(call) do { HRESULT hr_ = (call); if (FAILED(hr_)) { std::printf("%s: 0x%08lX\n", #call, (unsigned long)hr_); return 1; } } while (0)
#define AS(object, iid, out) (object)->QueryInterface(iid, reinterpret_cast<void**>(out))

static IPin* FirstPin(IBaseFilter* filter) {  // each filter here has one pin
  IEnumPins* pins = nullptr; IPin* pin = nullptr;
  if (SUCCEEDED(filter->EnumPins(&pins))) { pins->Next(1, &pin, nullptr); pins->Release(); }
  return pin;
}

int main(int argc, char** argv) {
  if (argc != 3) { std::printf("usage: example_host URL FILE\n"); return 2; }
  wchar_t url[2084], file[MAX_PATH];  // the longest URL the filter takes: 2083 characters
  MultiByteToWideChar(CP_ACP, 0, argv[1], -1, url, 2084);
  MultiByteToWideChar(CP_ACP, 0, argv[2], -1, file, MAX_PATH);
  CHECK(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  IGraphBuilder* graph; IBaseFilter *source, *writer; IFileSourceFilter* load; IFileSinkFilter* sink;
  IInternetSourceInfo* info; IAMOpenProgress* progress; IMediaControl* control; IMediaEvent* events;
  CHECK(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, reinterpret_cast<void**>(&graph)));
  CHECK(CoCreateInstance(CLSID_InternetSourceFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&source)));
  CHECK(CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&writer)));
  CHECK(AS(source, IID_IFileSourceFilter, &load)); CHECK(AS(source, IID_IInternetSourceInfo, &info));
  CHECK(AS(source, IID_IAMOpenProgress, &progress)); CHECK(AS(writer, IID_IFileSinkFilter, &sink));
  HRESULT hr = load->Load(url, nullptr);
  IErrorInfo* error = nullptr; BSTR why = nullptr;  // a failed Load says why in words
  if (FAILED(hr) && GetErrorInfo(0, &error) == S_OK && SUCCEEDED(error->GetDescription(&why)))
    std::printf("Load failed: %ls\n", why);
  CHECK(hr);
  CHECK(sink->SetFileName(file, nullptr));
  CHECK(graph->AddFilter(source, L"Internet Source")); CHECK(graph->AddFilter(writer, L"File Writer"));
  CHECK(graph->ConnectDirect(FirstPin(source), FirstPin(writer), nullptr));
  CHECK(AS(graph, IID_IMediaControl, &control)); CHECK(AS(graph, IID_IMediaEvent, &events));
  LONG code = 0, queued = 0; LONG_PTR param1, param2; LONGLONG total = 0, current = 0; LPWSTR type = nullptr;
  CHECK(control->Run()); CHECK(events->WaitForCompletion(INFINITE, &code));
  control->Stop();  // the filter's thread has ended: an error it posted just after the end of the stream is queued
  while (code == EC_COMPLETE && events->GetEvent(&queued, &param1, &param2, 0) == S_OK) {
    if (queued == EC_ERRORABORT) code = queued;  // the body broke off: what was written is not all of it
    events->FreeEventParams(queued, param1, param2);
  }
  CHECK(progress->QueryProgress(&total, &current));
  hr = info->GetContentType(&type);  // E_FAIL: the stream's format was not recognised
  std::printf("event %ld, %lld of %lld bytes, content type %ls\n", code, current, total, SUCCEEDED(hr) ? type : L"unknown");
  CoTaskMemFree(type);
  return code == EC_COMPLETE ? 0 : 1;
}
