// The smallest host of the internet source filter: it creates the filter by its class
// identifier, loads a URL, runs it into the system's File Writer and prints what the
// filter learnt. It needs the filter registered and the SDK, nothing else; the same
// source builds for Windows and for Linux. Build and run (one command each):
//   Windows (regsvr32 inetsource.dll first):
//     x86_64-w64-mingw32-g++ -I include example_host.cpp -o example_host.exe -static
//       -lstrmiids -lole32 -loleaut32 -luuid
//   Linux (the inetsource-dev package; the inetsource package registers the filter):
//     g++ example_host.cpp -o example_host $(pkg-config --cflags --libs inetsource)
//     (or CMake: find_package(inetsource 1.0) and target_link_libraries(... inetsource::sdk))
//   example_host http://example.org/stream.ogg out.ogg
// Kept short: references are left to the end of the process, and the lines are compact.
// clang-format off
#if defined(_WIN32)
#include <windows.h>
#include <dshow.h>
#define TEXT16(s) L##s  // the platform's UTF-16 literal
#else
#include "platform/dshow.h"  // beside inetsource.h: the Linux platform's COM and media runtime
#define TEXT16(s) u##s
#endif
#include <cstdio>
#include <string>
#include "inetsource/inetsource.h"

#define CHECK(call) do { HRESULT hr_ = (call); if (FAILED(hr_)) { std::printf("%s: 0x%08lX\n", #call, (unsigned long)(ULONG)hr_); return 1; } } while (0)
#define AS(object, iid, out) (object)->QueryInterface(iid, reinterpret_cast<void**>(out))

static IPin* FirstPin(IBaseFilter* filter) {  // each filter here has one pin
  IEnumPins* pins = nullptr; IPin* pin = nullptr;
  if (SUCCEEDED(filter->EnumPins(&pins))) { pins->Next(1, &pin, nullptr); pins->Release(); }
  return pin;
}

static std::string Utf8(const WCHAR* text) {  // for printf, on either platform
  char buffer[512] = "";
  WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, nullptr, nullptr);
  return buffer;
}

int main(int argc, char** argv) {
  if (argc != 3) { std::printf("usage: example_host URL FILE\n"); return 2; }
  WCHAR url[2084], file[MAX_PATH];  // the longest URL the filter takes: 2083 characters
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
    std::printf("Load failed: %s\n", Utf8(why).c_str());
  CHECK(hr);
  CHECK(sink->SetFileName(file, nullptr));
  CHECK(graph->AddFilter(source, TEXT16("Internet Source"))); CHECK(graph->AddFilter(writer, TEXT16("File Writer")));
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
  std::printf("event %ld, %lld of %lld bytes, content type %s\n", (long)code, (long long)current, (long long)total,
              SUCCEEDED(hr) ? Utf8(type).c_str() : "unknown");
  CoTaskMemFree(type);
  return code == EC_COMPLETE ? 0 : 1;
}
