// Walking and growing the tree of keys inside a transaction of the store.
#pragma once

#include <string>
#include <vector>

#include "registry/store.h"

namespace platform::registry {

// The child of parent named name (compared without regard to case): 0 and *child, or
// ERROR_FILE_NOT_FOUND, or a store error.
DWORD FindChild(sqlite3* db, KeyId parent, const std::u16string& name, KeyId* child);
// Follows a split path down from start: ERROR_FILE_NOT_FOUND when a key is missing.
DWORD FindPath(sqlite3* db, KeyId start, const std::vector<std::u16string>& path, KeyId* key);
// Follows a split path down from start, creating the keys that are missing.
DWORD CreatePath(sqlite3* db, KeyId start, const std::vector<std::u16string>& path, KeyId* key);
// Records a change of the key (its last-write time).
DWORD Touch(sqlite3* db, KeyId key);
// Splits a subkey path and checks the length of its components.
DWORD ParsePath(LPCWSTR subkey, std::vector<std::u16string>* path);

}  // namespace platform::registry
