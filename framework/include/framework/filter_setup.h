// FilterSetup: a filter's registration record for the filter mapper, and the two
// routines that hand one record to the two generations of the mapper interface.
#pragma once

#include "platform/platform.h"

struct FilterSetup {
  const CLSID* clsid;          // the filter's class
  const WCHAR* friendly_name;  // the name under which the mapper lists the filter
  DWORD merit;                 // the mapper's preference value
  ULONG pin_count;             // entries in pins
  const REGFILTERPINS* pins;   // the filter's pins, in order, in the platform's layout
};

// Removes the filter's registration and, when register_filter is TRUE, registers the
// filter (with its pins and media types). The mapper's "not found" counts as success.
HRESULT RegisterWithFilterMapper2(const FilterSetup* setup, IFilterMapper2* mapper, BOOL register_filter);
HRESULT RegisterWithFilterMapper(const FilterSetup* setup, IFilterMapper* mapper, BOOL register_filter);
