// The registration tests' own class table: a filter with a registration record of two
// pins (three media types in all), and a class without one.
#pragma once

#include "framework/filter_setup.h"
#include "server/factory_template.h"

namespace registration_test {

// Row 0: registered in the registry and with the filter mapper.
inline constexpr CLSID kFilterClass = {0x5EC0A001, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr const WCHAR* kFilterName = WSTR("Registration Test Filter");
// Row 1: registered in the registry only.
inline constexpr CLSID kPlainClass = {0x5EC0A002, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
inline constexpr const WCHAR* kPlainName = WSTR("Registration Test Object");

extern const FilterSetup kFilterSetup;

}  // namespace registration_test
