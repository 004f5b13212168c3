// Finding the filter library, calling its self-registration entry points, and creating
// the filter straight from its class factory.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

// The directory of the running executable, with its separator, or empty: where the
// libraries of inetsrc's own are looked for first.
std::string ExecutableDirectory();

// Where inetsrc looks for the filter library when none is named, in order: beside the
// executable, in the build tree's server directory (../server/ from host/), and in
// an installed layout (../lib/inetsource/ from bin/).
std::vector<std::string> FilterLibraryCandidates();
// The first candidate that exists, or empty.
std::string FindFilterLibrary();

// Loads the library, calls the named entry point (DllRegisterServer or
// DllUnregisterServer) and unloads it again. The entry's HRESULT, or a failure with a
// one-line reason in error.
HRESULT CallLibraryEntry(const std::string& library, const char* entry, std::string* error);

// Creates the internet source filter from the library's own class factory
// (DllGetClassObject), without the registry: for a run that must leave no registration
// behind where the system has no registry of a run's own. The library stays loaded to
// the end of the process, since the filter's code is in it. The factory's HRESULT, or a
// failure with a one-line reason in error.
HRESULT CreateFilterFromLibrary(const std::string& library, REFIID iid, void** object, std::string* error);
