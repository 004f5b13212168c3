/*
 * Supplies the class table that the server code searches, with creation functions that obey and
 * record into one global script. A test sets the mode, calls CreateInstance, then reads back the
 * call count, outer unknown and incoming result. Initialisation calls are recorded separately
 * while the program loads, before any test.
 */
#include "support_class_table.h"

namespace server_test {

CreationScript creation;
int TestObject::destroyed = 0;
InitCall init_calls[kMaxInitCalls];
int init_call_count = 0;

HRESULT STDMETHODCALLTYPE TestObject::InnerQueryInterface(REFIID riid, void** ppv) {
  // A null out-pointer is left for ComObject to answer.
  if (ppv != nullptr && IsEqualIID(riid, IID_IPersist))
    return HandOutInterface(static_cast<IPersist*>(this), ppv);
  return ComObject::InnerQueryInterface(riid, ppv);
}

HRESULT STDMETHODCALLTYPE TestObject::GetClassID(CLSID* clsid) {
  *clsid = kScriptedClass;
  return S_OK;
}

namespace {

ComObject* CreateScripted(IUnknown* outer, HRESULT* result) {
  ++creation.calls;
  creation.outer = outer;
  // Read before the switch, as two modes overwrite the variable.
  creation.incoming = *result;
  switch (creation.mode) {
    case Creation::Object:
      return new TestObject(outer);
    case Creation::NullWithFailure:
      *result = creation.failure;
      return nullptr;
    case Creation::NullWithoutFailure:
      return nullptr;
    case Creation::ObjectWithFailure:
      *result = creation.failure;
      return new TestObject(outer);
  }
  return nullptr;
}

ComObject* CreateShadowed(IUnknown* outer, HRESULT*) {
  ++creation.shadowed_calls;
  return new TestObject(outer);
}

ComObject* CreatePlain(IUnknown* outer, HRESULT*) { return new TestObject(outer); }

void RecordInit(BOOL loading, const CLSID* clsid) {
  // Calls beyond the eighth are counted but not stored, so the array is not overrun.
  if (init_call_count < kMaxInitCalls) init_calls[init_call_count] = {loading, clsid};
  ++init_call_count;
}

// Row 1 has an equal class identifier at a different address, so that the tests can
// tell which row's identifier an initialisation function received.
constexpr CLSID kScriptedClassAgain = kScriptedClass;

}  // namespace
}  // namespace server_test

using namespace server_test;

const FactoryTemplate FactoryTemplates[] = {
    {WSTR("Scripted Test Class"), &kScriptedClass, CreateScripted, RecordInit, nullptr},
    {WSTR("Shadowed Test Class"), &kScriptedClassAgain, CreateShadowed, RecordInit, nullptr},
    {WSTR("Plain Test Class"), &kPlainClass, CreatePlain, nullptr, nullptr},
};
// Must equal the number of rows above.
const int FactoryTemplateCount = 3;
