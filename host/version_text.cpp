/*
 * Joins the program's version and one line per runtime library, leaving out the number where a
 * library reports none.
 */
#include "version_text.h"

#include "platform/versions.h"

std::string VersionText() {
  std::string text = std::string("inetsrc ") + INETSRC_VERSION;
  for (const platform::LibraryVersion& library : platform::RuntimeLibraryVersions()) {
    text += "\n" + library.name;
    if (!library.version.empty()) text += " " + library.version;
    text += ": " + library.role;
  }
  return text;
}
