// A small player: the internet reader, created by its class identifier, loads a URL; the
// system's graph finds the parser, the decoder and the renderer (IGraphBuilder::Render)
// and plays to the end, showing the position. --null renders the decoded audio into the
// Null Renderer through a Sample Grabber asked for PCM (a machine without sound). Ctrl-C
// stops the graph. It needs the filter registered (regsvr32 inetsource.dll), inetsource.h
// and the system's COM and media headers, nothing else. Build and run:
//   x86_64-w64-mingw32-g++ -I include player.cpp -o player.exe -static -lstrmiids -lole32 -loleaut32 -luuid
//   player.exe http://example.org/song.mp3 [--null]
// Kept short: references are left to the end of the process, and the lines are compact.
// clang-format off
#include <windows.h>
#include <dshow.h>
#include <qedit.h>
#include <cstdio>
#include <cstring>
#include "inetsource/inetsource.h"

#define CHECK(call) do { HRESULT hr_ = (call); if (FAILED(hr_)) { std::printf("%s: 0x%08lX\n", #call, (unsigned long)hr_); return 1; } } while (0)
#define AS(object, iid, out) (object)->QueryInterface(iid, reinterpret_cast<void**>(out))
#define CREATE(clsid, iid, out) CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, reinterpret_cast<void**>(out))

// {C1F400A0-...}, {C1F400A4-...}: the Sample Grabber and the Null Renderer, which the headers do not name.
static const CLSID kSampleGrabber = {0xC1F400A0, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
static const CLSID kNullRenderer = {0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
static volatile LONG g_stop = 0;  // set by Ctrl-C
static BOOL WINAPI OnCtrlC(DWORD) { InterlockedExchange(&g_stop, 1); return TRUE; }

static IPin* Pin(IBaseFilter* filter, PIN_DIRECTION wanted) {  // the filter's first pin of that direction
  IEnumPins* pins = nullptr; IPin* pin = nullptr; PIN_DIRECTION direction;
  if (FAILED(filter->EnumPins(&pins))) return nullptr;
  while (pins->Next(1, &pin, nullptr) == S_OK) { if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted) break; pin->Release(); pin = nullptr; }
  pins->Release();
  return pin;
}

int main(int argc, char** argv) {
  if (argc < 2 || (argc == 3 && std::strcmp(argv[2], "--null") != 0) || argc > 3) { std::printf("usage: player URL [--null]\n"); return 2; }
  wchar_t url[2084];  // the longest URL the reader takes: 2083 characters
  MultiByteToWideChar(CP_ACP, 0, argv[1], -1, url, 2084);
  CHECK(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  IGraphBuilder* graph; IBaseFilter* reader; IFileSourceFilter* load; IMediaControl* control; IMediaEvent* events; IMediaSeeking* seeking;
  CHECK(CREATE(CLSID_FilterGraph, IID_IGraphBuilder, &graph));
  CHECK(CREATE(CLSID_InternetReader, IID_IBaseFilter, &reader));
  CHECK(graph->AddFilter(reader, L"Internet Reader")); CHECK(AS(reader, IID_IFileSourceFilter, &load));
  HRESULT hr = load->Load(url, nullptr);  // the first bytes are in: the reader offers the stream's subtype
  IErrorInfo* error = nullptr; BSTR why = nullptr;  // a failed Load says why in words
  if (FAILED(hr) && GetErrorInfo(0, &error) == S_OK && SUCCEEDED(error->GetDescription(&why))) std::printf("Load failed: %ls\n", why);
  CHECK(hr);
  if (argc == 3) {  // --null: parser and decoder in front of a grabber that takes only PCM, then the Null Renderer
    IBaseFilter *grabber, *null_renderer; ISampleGrabber* grab; AM_MEDIA_TYPE pcm = {};
    CHECK(CREATE(kSampleGrabber, IID_IBaseFilter, &grabber)); CHECK(CREATE(kNullRenderer, IID_IBaseFilter, &null_renderer));
    CHECK(graph->AddFilter(grabber, L"Sample Grabber")); CHECK(graph->AddFilter(null_renderer, L"Null Renderer"));
    pcm.majortype = MEDIATYPE_Audio; pcm.subtype = MEDIASUBTYPE_PCM;
    CHECK(AS(grabber, IID_ISampleGrabber, &grab)); CHECK(grab->SetMediaType(&pcm));
    CHECK(graph->Connect(Pin(reader, PINDIR_OUTPUT), Pin(grabber, PINDIR_INPUT)));
    CHECK(graph->ConnectDirect(Pin(grabber, PINDIR_OUTPUT), Pin(null_renderer, PINDIR_INPUT), nullptr));
  } else {
    CHECK(graph->Render(Pin(reader, PINDIR_OUTPUT)));
  }
  CHECK(AS(graph, IID_IMediaControl, &control)); CHECK(AS(graph, IID_IMediaEvent, &events)); CHECK(AS(graph, IID_IMediaSeeking, &seeking));
  LONGLONG duration = 0, position = 0; LONG code = 0; LONG_PTR param1, param2;
  seeking->GetDuration(&duration);
  SetConsoleCtrlHandler(OnCtrlC, TRUE);
  CHECK(control->Run());
  for (code = 0; code != EC_COMPLETE && !g_stop;) {  // events, and the position four times a second
    if (events->GetEvent(&code, &param1, &param2, 250) == S_OK) {
      events->FreeEventParams(code, param1, param2);
      if (code == EC_ERRORABORT || code == EC_USERABORT) { std::printf("\nstopped: 0x%08lX\n", (unsigned long)param1); break; }
    } else if (SUCCEEDED(seeking->GetCurrentPosition(&position))) {
      std::printf("\r%.1f of %.1f s", position / 1e7, duration / 1e7); std::fflush(stdout);
    }
  }
  control->Stop();  // also what Ctrl-C comes to: the reader's reads end, its download with them
  std::printf("\n%s\n", code == EC_COMPLETE ? "played to the end" : g_stop ? "interrupted" : "failed");
  return code == EC_COMPLETE ? 0 : 1;
}
