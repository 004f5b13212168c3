// Filter mapper doubles put in place of the platform's with CoRegisterClassObject: they
// write every call into one shared log, and answer with results the test sets.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/call_log.h"
#include "support/counted_double.h"
#include "support/wide_text.h"

namespace registration_test {

// The mappers' calls, one line each, e.g. "2 UnregisterFilter {GUID}"; "2" marks
// IFilterMapper2, "1" IFilterMapper. They are written into a test_support::CallLog.
using Calls = std::vector<std::string>;

std::string GuidText(REFGUID guid);
using test_support::Narrow;

// Results the doubles answer with, per call kind.
struct MapperScript {
  HRESULT unregister = S_OK;       // UnregisterFilter
  HRESULT register_filter = S_OK;  // RegisterFilter
  HRESULT register_pin = S_OK;     // RegisterPin (IFilterMapper)
  HRESULT register_type = S_OK;    // RegisterPinType (IFilterMapper)
};

// Both doubles and their class factories, registered for CLSID_FilterMapper2 and
// CLSID_FilterMapper for the double's lifetime. A factory set to fail refuses to
// create its mapper, as when the class cannot be created.
class MapperDoubles {
 public:
  MapperDoubles();
  ~MapperDoubles();
  MapperDoubles(const MapperDoubles&) = delete;
  MapperDoubles& operator=(const MapperDoubles&) = delete;

  test_support::CallLog log;      // calls of both mappers in order
  MapperScript script;            // what the mappers answer
  HRESULT create_mapper2 = S_OK;  // CreateInstance result for CLSID_FilterMapper2
  HRESULT create_mapper = S_OK;   // CreateInstance result for CLSID_FilterMapper
  int live_mappers() const;       // mapper objects not yet released

 private:
  struct State;
  State* state_;  // the COM objects
};

}  // namespace registration_test
