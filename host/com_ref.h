// ComRef: holds one reference on a COM interface and releases it when it goes.
#pragma once

#include "platform/platform.h"

template <class T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() { Reset(); }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;

  // Releases what is held; the pointer becomes null.
  void Reset() {
    if (pointer_ != nullptr) pointer_->Release();
    pointer_ = nullptr;
  }
  // For out-parameters: releases what is held and gives the slot to fill.
  T** Out() {
    Reset();
    return &pointer_;
  }
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }
  // Asks another interface of the object held: an HRESULT, and this filled on success.
  template <class U>
  HRESULT QueryFrom(U* object, REFIID iid) {
    Reset();
    if (object == nullptr) return E_POINTER;
    return object->QueryInterface(iid, OutVoid());
  }

  T* Get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }

 private:
  T* pointer_ = nullptr;  // the interface, one reference held, or null
};
