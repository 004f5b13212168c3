// Helpers of the small Windows programs that the Wine tests run: an owning interface
// pointer, pins by direction, wide text from the command line, and the class of the
// graph's own File Writer, which the system headers do not name.
#pragma once

#include <string>

#include "platform/platform.h"

namespace probe {

// {8596E5F0-0DA5-11D0-BD21-00A0C911CE86}: the media runtime's File Writer.
inline constexpr CLSID CLSID_FileWriter = {
    0x8596E5F0, 0x0DA5, 0x11D0, {0xBD, 0x21, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};

// Holds one reference, released when it goes.
template <class T>
class Ref {
 public:
  Ref() = default;
  ~Ref() { Reset(); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For an out-pointer: what it held is released first.
  T** Out() {
    Reset();
    return &p_;
  }
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }
  void Reset() {
    if (p_ != nullptr) p_->Release();
    p_ = nullptr;
  }
  HRESULT QueryFrom(IUnknown* from, REFIID iid) { return from->QueryInterface(iid, OutVoid()); }

 private:
  T* p_ = nullptr;  // the interface held, or null
};

// The filter's first pin of that direction; VFW_E_NOT_FOUND when it has none.
HRESULT FindPin(IBaseFilter* filter, PIN_DIRECTION direction, IPin** found);
// Command-line text (the system code page) as wide text.
std::wstring Widen(const char* text);
// Wide text for printing (UTF-8); null gives "(null)".
std::string Narrow(const WCHAR* text);
// Milliseconds on a monotonic clock.
double NowMs();

}  // namespace probe
