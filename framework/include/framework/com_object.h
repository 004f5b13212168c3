// The object base of the framework: reference-counted, aggregatable COM objects and
// the module's count of live objects.
//
// A ComObject's first three virtual operations are its inner (non-delegating) unknown,
// InnerQueryInterface, InnerAddRef and InnerRelease. The IUnknown pointer that stands for
// them (InnerUnknown) is a small IUnknown inside the object whose three slots call those
// operations, so that calls through it are well-defined C++ (reinterpreting the object
// itself as an IUnknown would work on the usual ABIs but is undefined, and the
// undefined-behaviour sanitizer rejects every call made through it). Every other
// interface the object implements is a separate interface sub-object (a further base
// class) whose IUnknown slots forward to the owner: the outer unknown when aggregated,
// else the primary interface. IMPLEMENT_FORWARDING_IUNKNOWN supplies those slots.
#pragma once

#include "platform/platform.h"

// Live CountedObject instances in this module: filters, pins, class factories and
// memory allocators.
// Changed only by interlocked operations; 0 exactly when nothing of the module lives.
extern LONG volatile ActiveObjectCount;

// An empty base whose lifetime counts in ActiveObjectCount.
class CountedObject {
 public:
  CountedObject() { InterlockedIncrement(&ActiveObjectCount); }
  ~CountedObject() { InterlockedDecrement(&ActiveObjectCount); }
  CountedObject(const CountedObject&) = delete;
  CountedObject& operator=(const CountedObject&) = delete;
};

class ComObject : public CountedObject {
 public:
  // outer: the aggregating object's unknown, or null. It is not AddRef'ed.
  explicit ComObject(IUnknown* outer);

  // The inner unknown, in these slots first.
  virtual HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID riid, void** ppv);
  virtual ULONG STDMETHODCALLTYPE InnerAddRef();
  virtual ULONG STDMETHODCALLTYPE InnerRelease();
  virtual ~ComObject();

  // The object's inner unknown as an IUnknown.
  IUnknown* InnerUnknown() { return &inner_; }
  // Where interface sub-objects forward their IUnknown operations.
  IUnknown* Owner() const { return owner_; }

 private:
  // The inner unknown's slots: each calls the object's (virtual) inner operation.
  class InnerUnknownSlots final : public IUnknown {
   public:
    explicit InnerUnknownSlots(ComObject* object) : object_(object) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
      return object_->InnerQueryInterface(riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return object_->InnerAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return object_->InnerRelease(); }

   private:
    ComObject* const object_;  // the object whose inner unknown this is
  };

  InnerUnknownSlots inner_{this};  // the inner unknown handed out for IID_IUnknown
  IUnknown* const owner_;          // outer unknown, or this object's inner unknown; no reference
  LONG volatile references_;       // references held on the inner unknown; 0 when new
};

// Stores an interface pointer in a caller's out-pointer: E_POINTER for a null
// out-pointer, else the pointer is stored, its own AddRef called once, and S_OK.
HRESULT HandOutInterface(IUnknown* iface, void** ppv);

// The IUnknown slots of every interface sub-object of a ComObject-derived class:
// they forward unchanged to the owner.
#define IMPLEMENT_FORWARDING_IUNKNOWN                                          \
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override { \
    return Owner()->QueryInterface(riid, ppv);                                 \
  }                                                                            \
  ULONG STDMETHODCALLTYPE AddRef() override { return Owner()->AddRef(); }      \
  ULONG STDMETHODCALLTYPE Release() override { return Owner()->Release(); }
