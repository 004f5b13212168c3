// The second translation unit of sdk_header_cpp.
#include <windows.h>

#include "inetsource/inetsource.h"

const IID& InterfaceIdOfOtherUnit() { return IID_IInternetSourceInfo; }
const CLSID& ClassIdOfOtherUnit() { return CLSID_InternetSourceFilter; }
