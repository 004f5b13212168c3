#include "com/class_objects.h"

#include <mutex>
#include <new>
#include <vector>

namespace {

struct Registration {
  DWORD cookie;      // the caller's handle on the registration
  CLSID clsid;       // the class served
  IUnknown* object;  // the class object, one reference held
  DWORD context;     // the contexts it serves
  bool single_use;   // handed out once, then hidden
  bool used;         // a single-use object already handed out
};

struct Table {
  std::mutex lock;                    // guards everything below
  std::vector<Registration> entries;  // in registration order
  DWORD next_cookie = 1;              // never 0
};

Table& Registrations() {
  static Table* table = new Table();  // never destroyed: lives until the process ends
  return *table;
}

}  // namespace

HRESULT CoRegisterClassObject(REFCLSID clsid, LPUNKNOWN object, DWORD context, DWORD flags, LPDWORD cookie) {
  if (object == nullptr || cookie == nullptr) return E_INVALIDARG;
  *cookie = 0;
  if ((flags & REGCLS_SUSPENDED) != 0) return E_NOTIMPL;
  // A multiple-use local server serves this process's in-process requests as well.
  if ((flags & REGCLS_MULTIPLEUSE) != 0 && (context & CLSCTX_LOCAL_SERVER) != 0)
    context |= CLSCTX_INPROC_SERVER;
  Table& table = Registrations();
  std::lock_guard<std::mutex> hold(table.lock);
  bool single_use = (flags & (REGCLS_MULTIPLEUSE | REGCLS_MULTI_SEPARATE)) == 0;
  try {
    table.entries.push_back({table.next_cookie, clsid, object, context, single_use, false});
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  object->AddRef();
  *cookie = table.next_cookie++;
  if (table.next_cookie == 0) table.next_cookie = 1;
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
  IUnknown* object = nullptr;
  {
    Table& table = Registrations();
    std::lock_guard<std::mutex> hold(table.lock);
    for (auto entry = table.entries.begin(); entry != table.entries.end(); ++entry) {
      if (entry->cookie != cookie) continue;
      object = entry->object;
      table.entries.erase(entry);
      break;
    }
  }
  if (object == nullptr) return CO_E_OBJNOTREG;
  object->Release();  // outside the lock: the object may call back into COM
  return S_OK;
}

namespace platform {

IUnknown* FindRegisteredClassObject(REFCLSID clsid, DWORD context) {
  Table& table = Registrations();
  std::lock_guard<std::mutex> hold(table.lock);
  for (auto entry = table.entries.rbegin(); entry != table.entries.rend(); ++entry) {
    if (!IsEqualCLSID(entry->clsid, clsid) || (entry->context & context) == 0) continue;
    if (entry->single_use && entry->used) continue;
    entry->used = true;
    entry->object->AddRef();
    return entry->object;
  }
  return nullptr;
}

}  // namespace platform
