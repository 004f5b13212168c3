// inetsrc register / unregister / filters.
#include <cstdio>

#include "com_ref.h"
#include "com_session.h"
#include "commands.h"
#include "exit_codes.h"
#include "filter_library.h"
#include "text.h"

namespace {

// The classes a registration goes to, and how a message names them.
struct Scope {
  HKEY root;          // whose Software\Classes
  const char* words;  // where the registration went
};

const Scope kMachine = {HKEY_LOCAL_MACHINE, "machine-wide, for every user"};
const Scope kUser = {HKEY_CURRENT_USER, "for this user only"};

// Sends every change through HKEY_CLASSES_ROOT to the scope's classes until it ends, as
// installers do (without it the merged view would send a change of a key the user also
// has to the user's classes).
class ClassesRootMapping {
 public:
  // Opens or creates Software\Classes under the scope's root, then points HKEY_CLASSES_ROOT at it
  // for this whole process. A failure of either step stays in status_, which the caller must check
  // before it registers anything.
  explicit ClassesRootMapping(const Scope& scope) {
    HKEY classes = nullptr;
    status_ = RegCreateKeyW(scope.root, WSTR("Software\\Classes"), &classes);
    if (status_ != ERROR_SUCCESS) return;
    status_ = RegOverridePredefKey(HKEY_CLASSES_ROOT, classes);
    // The override does not depend on this handle, so it can be closed while the mapping holds.
    RegCloseKey(classes);
  }
  ~ClassesRootMapping() {
    // A null key brings back the normal merged view. This is skipped when the mapping was never
    // set.
    if (status_ == ERROR_SUCCESS) RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
  }
  ClassesRootMapping(const ClassesRootMapping&) = delete;
  ClassesRootMapping& operator=(const ClassesRootMapping&) = delete;

  LSTATUS status() const { return status_; }  // ERROR_SUCCESS while the mapping holds

 private:
  LSTATUS status_;  // why the classes could not be opened or mapped
};

}  // namespace

// Finds the library, maps the classes to the scope, then has the library's own entry point do the
// registry work under that mapping. An empty library name means a search of the candidates.
int RunRegistration(const std::string& library, bool register_server, bool for_user) {
  const char* command = register_server ? "register" : "unregister";
  std::string path = library;
  if (path.empty()) {
    path = FindFilterLibrary();
    if (path.empty()) {
      std::string looked;
      for (const std::string& candidate : FilterLibraryCandidates())
        looked += (looked.empty() ? "" : ", ") + candidate;
      PrintError("cannot find the filter library (looked for " + looked + "); name it: inetsrc " + command +
                 " LIB");
      return kExitFailure;
    }
  }
  // Declared before the mapping, so on every return the mapping is undone first and the session
  // ends last.
  ComSession com;
  const Scope& scope = for_user ? kUser : kMachine;
  // Must stay alive until CallLibraryEntry has returned, as the entry point's changes reach the
  // scope only while it exists.
  ClassesRootMapping mapping(scope);
  // Only the machine-wide case can suggest --user; a denial with --user falls through to the
  // general message below.
  if (mapping.status() == ERROR_ACCESS_DENIED && !for_user) {
    PrintError(std::string("cannot ") + command +
               " machine-wide: no write access to the machine's registry; run it as root (administrator), "
               "or use inetsrc " +
               command + " --user for this user only");
    return kExitFailure;
  }
  if (mapping.status() != ERROR_SUCCESS) {
    // The status is a Win32 code, while ErrorText is given an HRESULT: 5 (access denied) becomes
    // 0x80070005.
    PrintError(std::string("cannot open the registry ") + scope.words + ": " +
               ErrorText(HRESULT_FROM_WIN32(static_cast<DWORD>(mapping.status()))));
    return kExitFailure;
  }
  std::string error;
  HRESULT hr = CallLibraryEntry(path, register_server ? "DllRegisterServer" : "DllUnregisterServer", &error);
  if (FAILED(hr)) {
    PrintError(error);
    return kExitFailure;
  }
  std::printf("%s %s %s\n", register_server ? "registered" : "unregistered", path.c_str(), scope.words);
  return kExitSuccess;
}

int RunFilters() {
  ComSession com;
  ComRef<IFilterMapper> mapper;
  HRESULT hr = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                                mapper.OutVoid());
  if (FAILED(hr)) {
    PrintError("cannot create the filter mapper: " + ErrorText(hr));
    return kExitFailure;
  }
  ComRef<IEnumRegFilters> filters;
  // Merit 0, no pin demands and GUID_NULL for each type make the query match filters whatever
  // their merit or media types.
  hr = mapper->EnumMatchingFilters(filters.Out(), 0, FALSE, GUID_NULL, GUID_NULL, FALSE, FALSE, GUID_NULL,
                                   GUID_NULL);
  if (FAILED(hr) || !filters) {
    PrintError("the filter mapper cannot list its filters: " + ErrorText(hr));
    return kExitFailure;
  }
  int count = 0;
  for (;;) {
    REGFILTER* filter = nullptr;
    ULONG fetched = 0;
    // One entry at a time; the end of the list and a failing call both end the loop.
    if (filters->Next(1, &filter, &fetched) != S_OK || fetched != 1 || filter == nullptr) break;
    // A GUID's text is 38 characters with its braces, 39 with the terminator, so 40 is enough.
    WCHAR clsid[40] = {0};
    StringFromGUID2(filter->Clsid, clsid, 40);
    std::printf("%s  %s\n", Narrow(clsid).c_str(), Narrow(filter->Name).c_str());
    // Each entry is the caller's to free, and only after its name has been printed.
    CoTaskMemFree(filter);
    ++count;
  }
  if (count == 0) std::printf("no filters registered\n");
  return kExitSuccess;
}
