/* sdk_header_c: the SDK header from C, as a C host uses it: the registered filter created
 * by its class identifier and IInternetSourceInfo called through its table of slots
 * (COBJMACROS). Prints "total <n> <hr>", "content type <hr>", "user <hr>". */
#define COBJMACROS
#include <windows.h>

#include <stddef.h>
#include <stdio.h>

#include "inetsource/inetsource.h"

/* The same layout on both widths: 32-bit LONG and ULONG, one pointer per slot. */
typedef char long_is_32_bits[sizeof(LONG) == 4 && sizeof(ULONG) == 4 ? 1 : -1];
typedef char slots_in_order[offsetof(IInternetSourceInfoVtbl, SetPassword) == 7 * sizeof(void*) ? 1 : -1];

int main(void) {
  IInternetSourceInfo* info = NULL;
  ULONG total = 1;
  LPWSTR type = NULL;
  HRESULT hr;
  if (FAILED(CoInitializeEx(NULL, COINIT_MULTITHREADED))) return 1;
  hr = CoCreateInstance(&CLSID_InternetSourceFilter, NULL, CLSCTX_INPROC_SERVER, &IID_IInternetSourceInfo,
                        (void**)&info);
  if (FAILED(hr)) {
    printf("create 0x%08lx\n", (unsigned long)hr);
    return 1;
  }
  hr = IInternetSourceInfo_GetTotalLength(info, &total);
  printf("total %lu 0x%08lx\n", (unsigned long)total, (unsigned long)hr);
  hr = IInternetSourceInfo_GetContentType(info, &type);
  printf("content type 0x%08lx\n", (unsigned long)hr);
  hr = IInternetSourceInfo_SetUserName(info, L"alice");
  printf("user 0x%08lx\n", (unsigned long)hr);
  IInternetSourceInfo_Release(info);
  CoUninitialize();
  return 0;
}
