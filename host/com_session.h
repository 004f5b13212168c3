// ComSession: COM initialised on this thread for the extent of a scope.
#pragma once

#include "platform/platform.h"

class ComSession {
 public:
  // The graph's threads call back into the host's objects: no apartment of our own.
  ComSession() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComSession() {
    CoFreeUnusedLibraries();
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComSession(const ComSession&) = delete;
  ComSession& operator=(const ComSession&) = delete;

  HRESULT Result() const { return result_; }

 private:
  HRESULT result_;  // what CoInitializeEx answered
};
