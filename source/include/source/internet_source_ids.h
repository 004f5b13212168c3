// The internet source filter's class identifier and its custom interface: those of the
// public SDK header, so that the library and its hosts share one definition. Also the
// names it goes by.
#pragma once

#include "inetsource/inetsource.h"
#include "platform/platform.h"

// The friendly name of the filter, in registration and as its class name.
inline constexpr const WCHAR* kInternetSourceFilterName = WSTR("Halvoran Internet Source Filter");
// The User-Agent of its requests.
inline constexpr const WCHAR* kInternetSourceUserAgent = WSTR("Halvoran Internet Source Filter/1.0");
// The friendly name of the reader, in registration and as its class name.
inline constexpr const WCHAR* kInternetReaderName = WSTR("Halvoran Internet Reader");
