// Apartments: each thread counts its initialisations and remembers its model.
#include "platform/com.h"

namespace {

struct Apartment {
  int depth = 0;               // CoInitialize calls not yet balanced by CoUninitialize
  bool multithreaded = false;  // the model chosen by the first call
};

thread_local Apartment apartment;

}  // namespace

HRESULT CoInitializeEx(LPVOID, DWORD flags) {
  bool multithreaded = (flags & COINIT_APARTMENTTHREADED) == 0;
  if (apartment.depth > 0) {
    if (apartment.multithreaded != multithreaded) return RPC_E_CHANGED_MODE;
    ++apartment.depth;
    return S_FALSE;
  }
  apartment.multithreaded = multithreaded;
  apartment.depth = 1;
  return S_OK;
}

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  if (apartment.depth > 0) --apartment.depth;
}
