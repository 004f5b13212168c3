// Text of the registry store: key and value names go to the database as UTF-8 (lone
// surrogates kept, so every UTF-16 name comes back unchanged), with a folded copy by
// which names are compared without regard to case.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

namespace platform::registry {

// Longest key name component, in UTF-16 code units, as on Windows.
constexpr size_t kMaxKeyNameChars = 255;

// UTF-16 to UTF-8; a surrogate without its partner is written as a three-byte sequence.
std::string ToStored(const std::u16string& text);
// The reverse of ToStored.
std::u16string FromStored(const std::string& text);
// The upper-case form of a name, in which two names that differ only in case are equal
// (letters of ASCII, Latin-1, Greek and Cyrillic).
std::u16string Fold(const std::u16string& text);

// The text of a zero-terminated wide string; empty for null.
std::u16string FromWide(LPCWSTR text);

// Splits a subkey path at backslashes. A trailing backslash is allowed; a leading one or
// an empty component in the middle is not. False when the path is malformed.
bool SplitPath(LPCWSTR path, std::vector<std::u16string>* components);

}  // namespace platform::registry
