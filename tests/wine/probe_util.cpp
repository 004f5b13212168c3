/*
 * Finds filter pins, converts text and reads the clock for the probe programs, keeping no state
 * between calls. Both conversions call the system twice, first for the size and then for the text.
 */
#include "probe_util.h"

namespace probe {

HRESULT FindPin(IBaseFilter* filter, PIN_DIRECTION direction, IPin** found) {
  *found = nullptr;
  Ref<IEnumPins> pins;
  HRESULT hr = filter->EnumPins(pins.Out());
  if (FAILED(hr)) return hr;
  for (;;) {
    IPin* pin = nullptr;
    if (pins->Next(1, &pin, nullptr) != S_OK) return VFW_E_NOT_FOUND;
    PIN_DIRECTION its = PINDIR_INPUT;
    if (SUCCEEDED(pin->QueryDirection(&its)) && its == direction) {
      *found = pin;
      // The reference Next gave passes to the caller, who must release it; a pin that does not
      // match is released below.
      return S_OK;
    }
    pin->Release();
  }
}

std::wstring Widen(const char* text) {
  int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], length);
  // With -1 the length counts the terminator, so "abc" gives 4 and is cut back to 3.
  wide.resize(static_cast<size_t>(length) - 1);
  return wide;
}

std::string Narrow(const WCHAR* text) {
  if (text == nullptr) return "(null)";
  int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::string narrow(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, &narrow[0], length, nullptr, nullptr);
  narrow.resize(static_cast<size_t>(length) - 1);
  return narrow;
}

double NowMs() {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return 1000.0 * static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace probe
