// The table of classes this library can create, and the module-wide state of the
// COM server.
#pragma once

#include "framework/com_object.h"
#include "platform/platform.h"

struct FilterSetup;

// Makes one new object: outer is the aggregating unknown or null; result was set to
// S_OK by the caller and receives a failure code on failure. Returns the object with
// reference count 0, or null; an object returned with a failure code is deleted by the
// caller.
using CreateFunction = ComObject* (*)(IUnknown* outer, HRESULT* result);
// Called at process attach (TRUE) and detach (FALSE) with the row's class identifier.
using InitFunction = void (*)(BOOL loading, const CLSID* clsid);

struct FactoryTemplate {
  const WCHAR* friendly_name;  // display name, written to the registry
  const CLSID* clsid;          // the class this row creates
  CreateFunction create;       // makes one object
  InitFunction init;           // may be null
  const FilterSetup* setup;    // what the filter mapper receives, or null
};

// Defined by the library (or by a test) that links the server code.
extern const FactoryTemplate FactoryTemplates[];
extern const int FactoryTemplateCount;

// The library's instance handle, stored at process attach.
extern HINSTANCE ModuleHandle;
// IClassFactory::LockServer's count; the library stays while it is above 0.
extern LONG volatile ServerLockCount;
