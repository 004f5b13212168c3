// inetsrc register / unregister / filters.
#include <cstdio>

#include "com_ref.h"
#include "com_session.h"
#include "commands.h"
#include "exit_codes.h"
#include "filter_library.h"
#include "text.h"

int RunRegistration(const std::string& library, bool register_server) {
  std::string path = library;
  if (path.empty()) {
    path = FindFilterLibrary();
    if (path.empty()) {
      // Every place searched is listed in the message, so the user can see where a library would
      // have been found.
      std::string looked;
      for (const std::string& candidate : FilterLibraryCandidates())
        looked += (looked.empty() ? "" : ", ") + candidate;
      PrintError("cannot find the filter library (looked for " + looked + "); name it: inetsrc " +
                 (register_server ? "register" : "unregister") + " LIB");
      return kExitFailure;
    }
  }
  ComSession com;
  std::string error;
  // error is printed only when the call fails; any success code, not just S_OK, counts as done.
  HRESULT hr = CallLibraryEntry(path, register_server ? "DllRegisterServer" : "DllUnregisterServer", &error);
  if (FAILED(hr)) {
    PrintError(error);
    return kExitFailure;
  }
  // Prints the path actually used, which matters when the search chose it.
  std::printf("%s %s\n", register_server ? "registered" : "unregistered", path.c_str());
  return kExitSuccess;
}

int RunFilters() {
  // Declared before the interface references: locals are destroyed in reverse order, so mapper and
  // filters are gone before the session ends.
  ComSession com;
  ComRef<IFilterMapper> mapper;
  HRESULT hr = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                                mapper.OutVoid());
  if (FAILED(hr)) {
    PrintError("cannot create the filter mapper: " + ErrorText(hr));
    return kExitFailure;
  }
  ComRef<IEnumRegFilters> filters;
  // Merit 0, no pin requirements and null GUIDs put no condition on the match, so the whole list
  // is asked for.
  hr = mapper->EnumMatchingFilters(filters.Out(), 0, FALSE, GUID_NULL, GUID_NULL, FALSE, FALSE, GUID_NULL,
                                   GUID_NULL);
  // A success code without an enumerator is caught too, as the loop below would dereference it.
  if (FAILED(hr) || !filters) {
    PrintError("the filter mapper cannot list its filters: " + ErrorText(hr));
    return kExitFailure;
  }
  int count = 0;
  for (;;) {
    REGFILTER* filter = nullptr;
    ULONG fetched = 0;
    // The end of the list and a failing Next both end the loop, and what was printed until then
    // stands.
    if (filters->Next(1, &filter, &fetched) != S_OK || fetched != 1 || filter == nullptr) break;
    // A GUID in braces takes 38 characters and a terminator, so 40 is enough.
    WCHAR clsid[40] = {0};
    StringFromGUID2(filter->Clsid, clsid, 40);
    std::printf("%s  %s\n", Narrow(clsid).c_str(), Narrow(filter->Name).c_str());
    // The caller owns each entry; it is freed only after its name has been printed.
    CoTaskMemFree(filter);
    ++count;
  }
  if (count == 0) std::printf("no filters registered\n");
  return kExitSuccess;
}
