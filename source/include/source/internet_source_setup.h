// The internet source filter's and the reader's registration records for the filter mapper.
#pragma once

#include "framework/filter_setup.h"

// One output pin "Output" of major type MEDIATYPE_Stream (any subtype), merit
// MERIT_UNLIKELY, under the filter's friendly name.
extern const FilterSetup InternetSourceSetup;
// The reader: the same pin and merit, under its own class and name.
extern const FilterSetup InternetReaderSetup;
