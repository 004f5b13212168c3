// The second translation unit of sdk_header_cpp: the SDK header on its own, before any
// system header, as a host may include it.
#include "inetsource/inetsource.h"

const IID& InterfaceIdOfOtherUnit() { return IID_IInternetSourceInfo; }
const CLSID& ClassIdOfOtherUnit() { return CLSID_InternetSourceFilter; }
