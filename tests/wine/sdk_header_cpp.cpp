// sdk_header_cpp: the SDK header from C++ in two translation units (constants, not
// definitions: they link together), with __uuidof giving the identifiers' values.
// Prints "uuidof ok" and exits 0 when everything agrees.
#include <windows.h>

#include <cstdio>

#include "inetsource/inetsource.h"

static_assert(sizeof(LONG) == 4 && sizeof(ULONG) == 4, "LONG is 32 bits on every width");

const IID& InterfaceIdOfOtherUnit();
const CLSID& ClassIdOfOtherUnit();

int main() {
  bool same = IsEqualGUID(__uuidof(IInternetSourceInfo), IID_IInternetSourceInfo) &&
              IsEqualGUID(__uuidof(InternetSourceFilter), CLSID_InternetSourceFilter) &&
              IsEqualGUID(InterfaceIdOfOtherUnit(), IID_IInternetSourceInfo) &&
              IsEqualGUID(ClassIdOfOtherUnit(), CLSID_InternetSourceFilter);
  std::printf("uuidof %s\n", same ? "ok" : "differs");
  return same ? 0 : 1;
}
