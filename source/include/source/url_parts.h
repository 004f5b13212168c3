// Parts of a URL's text that the filter checks or rewrites itself, so that a request goes
// to the same place whichever URL splitter the platform has: control characters, the
// port's digits, dot segments in the path, and percent-encoded credentials.
#pragma once

#include "platform/platform.h"

// Whether the text holds a C0 control character or DEL.
bool HasControlCharacters(const WCHAR* text);

// Whether the port the URL's authority names, if it names one, is a decimal number from 1
// to 65535 of at most five digits. True when the text has no "scheme://" authority at all:
// the splitter refuses that.
bool HasValidPort(const WCHAR* url);

// Removes the "." and ".." segments from the path of an absolute URL, in place, as a
// reference is resolved: "/a/b/../../../c/./d" becomes "/c/d" (".." never climbs above the
// root). The authority, query and fragment are left as they are.
void RemoveDotSegments(WCHAR* url);

// Percent-decodes a user name or password in place: each run of "%XX" is UTF-8. False, the
// text left in any state, when a run is not UTF-8 or decodes to a zero character. A '%' not
// followed by two hex digits stays as it is.
bool DecodeUserInfo(WCHAR* text);
