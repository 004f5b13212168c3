// The server tests' own class table: classes whose creation the tests script, and
// initialisation functions that record their calls. The server's entry point walks it
// when the test program loads.
#pragma once

#include "framework/com_object.h"
#include "server/class_factory.h"

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
STDAPI DllCanUnloadNow();

namespace server_test {

// Row 0: created as the script says; has an initialisation function.
inline constexpr CLSID kScriptedClass = {0x7E570001, 0xAAAA, 0xBBBB, {1, 2, 3, 4, 5, 6, 7, 8}};
// Row 1: the same class identifier again; never reached, since lookup stops at row 0.
// Row 2: a class without an initialisation function.
inline constexpr CLSID kPlainClass = {0x7E570002, 0xAAAA, 0xBBBB, {1, 2, 3, 4, 5, 6, 7, 8}};
// In no row.
inline constexpr CLSID kMissingClass = {0x7E570003, 0xAAAA, 0xBBBB, {1, 2, 3, 4, 5, 6, 7, 8}};

// What row 0's creation function does.
enum class Creation {
  Object,              // returns a new object, no failure
  NullWithFailure,     // returns null and stores the failure code
  NullWithoutFailure,  // returns null and stores nothing
  ObjectWithFailure,   // returns a new object and stores the failure code
};

struct CreationScript {
  Creation mode = Creation::Object;  // what the next creations do
  HRESULT failure = E_FAIL;          // the failure code stored
  int calls = 0;                     // calls of row 0's creation function
  int shadowed_calls = 0;            // calls of row 1's creation function
  IUnknown* outer = nullptr;         // the outer unknown of the last call
  HRESULT incoming = E_UNEXPECTED;   // the result variable's value on entry to the last call
};
extern CreationScript creation;

// The objects the test classes create: a ComObject with one interface, IPersist.
class TestObject : public ComObject, public IPersist {
 public:
  explicit TestObject(IUnknown* outer) : ComObject(outer) {}
  ~TestObject() override { ++destroyed; }

  HRESULT STDMETHODCALLTYPE InnerQueryInterface(REFIID riid, void** ppv) override;
  IMPLEMENT_FORWARDING_IUNKNOWN
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;

  static int destroyed;  // destructor runs so far
};

// One call of an initialisation function.
struct InitCall {
  BOOL loading;        // TRUE at attach, FALSE at detach
  const CLSID* clsid;  // the pointer it received
};
// Plain arrays: the entry point runs before any constructor of this file could.
constexpr int kMaxInitCalls = 8;
extern InitCall init_calls[kMaxInitCalls];
extern int init_call_count;

}  // namespace server_test
