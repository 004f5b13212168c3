/*
 * Resolves subkey paths to row ids one level at a time, adding missing rows on request. ParsePath
 * produces the components that FindPath and CreatePath walk, and both look up each level with
 * FindChild. Nothing here begins or commits a transaction, so the caller's must cover the whole
 * walk.
 */
#include "registry/tree.h"

#include "registry/text.h"

namespace platform::registry {

DWORD FindChild(sqlite3* db, KeyId parent, const std::u16string& name, KeyId* child) {
  Statement query(db, "SELECT id FROM keys WHERE parent = ? AND folded = ?");
  int rc = query.Bind(1, parent).Bind(2, ToStored(Fold(name))).Step();
  if (rc == SQLITE_ROW) {
    *child = query.Int(0);
    return ERROR_SUCCESS;
  }
  return rc == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : ErrorFromSqlite(rc);
}

DWORD FindPath(sqlite3* db, KeyId start, const std::vector<std::u16string>& path, KeyId* key) {
  KeyId at = start;
  for (const std::u16string& name : path) {
    // The parent is passed by value, so at can safely be input and output at once. An empty path
    // runs no query and yields start.
    DWORD error = FindChild(db, at, name, &at);
    if (error != ERROR_SUCCESS) return error;
  }
  *key = at;
  return ERROR_SUCCESS;
}

DWORD CreatePath(sqlite3* db, KeyId start, const std::vector<std::u16string>& path, KeyId* key) {
  KeyId at = start;
  for (const std::u16string& name : path) {
    KeyId child;
    DWORD error = FindChild(db, at, name, &child);
    if (error == ERROR_FILE_NOT_FOUND) {
      Statement insert(db, "INSERT INTO keys(parent, name, folded, written) VALUES(?, ?, ?, ?)");
      int rc = insert.Bind(1, at).Bind(2, ToStored(name)).Bind(3, ToStored(Fold(name))).Bind(4, Now()).Step();
      // Keys already added higher up are not removed here; the caller's rollback undoes them.
      if (rc != SQLITE_DONE) return ErrorFromSqlite(rc);
      // The id column is the rowid, and this value is kept per connection, so it must be read
      // before another insert.
      child = sqlite3_last_insert_rowid(db);
      // Gaining a child counts as a change of the parent.
      error = Touch(db, at);
      if (error != ERROR_SUCCESS) return error;
    } else if (error != ERROR_SUCCESS) {
      return error;
    }
    at = child;
  }
  *key = at;
  return ERROR_SUCCESS;
}

DWORD Touch(sqlite3* db, KeyId key) {
  if (key == kRootId) return ERROR_SUCCESS;
  Statement update(db, "UPDATE keys SET written = ? WHERE id = ?");
  // An update that matches no row also ends in SQLITE_DONE, so a missing key is not reported.
  int rc = update.Bind(1, Now()).Bind(2, key).Step();
  return rc == SQLITE_DONE ? ERROR_SUCCESS : ErrorFromSqlite(rc);
}

DWORD ParsePath(LPCWSTR subkey, std::vector<std::u16string>* path) {
  if (!SplitPath(subkey, path)) return ERROR_BAD_PATHNAME;
  for (const std::u16string& name : *path) {
    // The limit applies to each component, not to the whole path: 255 units pass, 256 fail.
    if (name.size() > kMaxKeyNameChars) return ERROR_INVALID_PARAMETER;
  }
  return ERROR_SUCCESS;
}

}  // namespace platform::registry
