// Registry keys: create, open, close, enumerate and delete.
#include <algorithm>
#include <optional>

#include "registry/store.h"
#include "registry/text.h"
#include "registry/tree.h"

using platform::registry::CreatePath;
using platform::registry::ErrorFromSqlite;
using platform::registry::FindPath;
using platform::registry::KeyCall;
using platform::registry::KeyId;
using platform::registry::kRootId;
using platform::registry::ParsePath;
using platform::registry::Statement;
using platform::registry::StoreLock;

namespace {

// A new handle for the key, or the root's predefined handle.
LSTATUS HandOut(StoreLock& held, KeyId id, REGSAM access, PHKEY result) {
  // The root has no entry in the handle table; RegCloseKey accepts its predefined handle without
  // removing anything.
  if (id == kRootId) {
    *result = HKEY_CLASSES_ROOT;
    return ERROR_SUCCESS;
  }
  *result = held.store().AddHandle(id, access);
  return *result != nullptr ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;
}

// What both deletes begin with: `subkey` parsed into *path, a writing call on `parent`
// begun in *call (its transaction is the delete's), and the key the path names below it
// in *at. The root itself is never deleted.
DWORD BeginDelete(HKEY parent, LPCWSTR subkey, std::optional<KeyCall>* call,
                  std::vector<std::u16string>* path, KeyId* at) {
  // The path is parsed first, so a malformed one is refused before any call on the store begins.
  DWORD error = ParsePath(subkey, path);
  if (error != ERROR_SUCCESS) return error;
  // The call is built in the caller's optional so that its transaction lasts beyond this helper;
  // the caller must finish with Commit.
  call->emplace(parent, 0, true);
  if ((*call)->status() != ERROR_SUCCESS) return (*call)->status();
  error = FindPath((*call)->db(), (*call)->key(), *path, at);
  if (error != ERROR_SUCCESS) return error;
  return *at == kRootId ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

}  // namespace

// Opens the key at the path, creating what is missing. The result is null on every failure after
// the pointer check.
LSTATUS RegCreateKeyW(HKEY parent, LPCWSTR subkey, PHKEY result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::vector<std::u16string> path;
  DWORD error = ParsePath(subkey, &path);
  if (error != ERROR_SUCCESS) return error;
  // An empty path names the parent itself: nothing is created, so neither the right to create
  // subkeys nor a writing call is asked for.
  KeyCall call(parent, path.empty() ? 0 : KEY_CREATE_SUB_KEY, !path.empty());
  if (call.status() != ERROR_SUCCESS) return call.status();
  KeyId at = call.key();
  error = CreatePath(call.db(), at, path, &at);
  // The commit comes before the handle, so no handle is given out for a key that was not stored.
  // If making the handle then fails, the key remains.
  if (error == ERROR_SUCCESS) error = call.Commit();
  if (error != ERROR_SUCCESS) return error;
  return HandOut(call.store_lock(), at, KEY_ALL_ACCESS, result);
}

// The options argument is ignored. Unlike RegCreateKeyW this uses a call that does not write, and
// a path that cannot be found is an error.
LSTATUS RegOpenKeyExW(HKEY parent, LPCWSTR subkey, DWORD, REGSAM access, PHKEY result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::vector<std::u16string> path;
  DWORD error = ParsePath(subkey, &path);
  if (error != ERROR_SUCCESS) return error;
  KeyCall call(parent, 0, false);
  if (call.status() != ERROR_SUCCESS) return call.status();
  KeyId at = call.key();
  error = FindPath(call.db(), at, path, &at);
  if (error != ERROR_SUCCESS) return error;
  // The handle carries the access worked out from the request, whereas a handle from RegCreateKeyW
  // gets KEY_ALL_ACCESS.
  return HandOut(call.store_lock(), at, platform::registry::GrantedAccess(access), result);
}

LSTATUS RegCloseKey(HKEY key) {
  // Closing the root succeeds as often as it is asked, without taking the store lock.
  if (key == HKEY_CLASSES_ROOT) return ERROR_SUCCESS;
  if (key == nullptr) return ERROR_INVALID_HANDLE;
  StoreLock held;
  return held.store().RemoveHandle(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// Each call runs a fresh query, so index is a position among the subkeys as they are now. With a,
// b and c, deleting a after reading index 0 makes index 1 return c and skips b; a caller that
// deletes while listing should keep asking for index 0.
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* name_chars, DWORD* reserved,
                      LPWSTR class_name, DWORD* class_chars, PFILETIME last_write) {
  if (name == nullptr || name_chars == nullptr || reserved != nullptr) return ERROR_INVALID_PARAMETER;
  if (class_name != nullptr && class_chars == nullptr) return ERROR_INVALID_PARAMETER;
  KeyCall call(key, KEY_ENUMERATE_SUB_KEYS, false);
  if (call.status() != ERROR_SUCCESS) return call.status();
  KeyId at = call.key();
  Statement query(call.db(),
                  "SELECT name, written FROM keys WHERE parent = ? ORDER BY folded LIMIT 1 OFFSET ?");
  int rc = query.Bind(1, at).Bind(2, static_cast<std::int64_t>(index)).Step();
  // No row at this offset means the index is past the last subkey, which is how a caller's loop
  // ends.
  if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
  if (rc != SQLITE_ROW) return ErrorFromSqlite(rc);
  std::u16string found = platform::registry::FromStored(query.Text(0));
  // The capacity on input includes the terminator, the length on output does not: a 5-character
  // name needs 6 and reports 5. When it does not fit, the buffer and the count are left unchanged.
  if (found.size() + 1 > *name_chars) return ERROR_MORE_DATA;
  std::copy(found.begin(), found.end(), name);
  name[found.size()] = 0;
  *name_chars = static_cast<DWORD>(found.size());
  if (class_name != nullptr) {
    if (*class_chars > 0) class_name[0] = 0;
    *class_chars = 0;  // keys have no class string here
  } else if (class_chars != nullptr) {
    *class_chars = 0;
  }
  if (last_write != nullptr) {
    auto written = static_cast<std::uint64_t>(query.Int(1));
    // The 64-bit time is split into halves: 0x0000000200000003 gives low 3 and high 2.
    last_write->dwLowDateTime = static_cast<DWORD>(written);
    last_write->dwHighDateTime = static_cast<DWORD>(written >> 32);
  }
  return ERROR_SUCCESS;
}

// Deletes one key that has no subkeys, together with its values. Every error after BeginDelete
// returns before Commit, so the deletes are not committed halfway.
LSTATUS RegDeleteKeyW(HKEY parent, LPCWSTR subkey) {
  if (subkey == nullptr) return ERROR_INVALID_PARAMETER;
  std::optional<KeyCall> call;
  std::vector<std::u16string> path;
  KeyId at = 0;
  DWORD error = BeginDelete(parent, subkey, &call, &path, &at);
  if (error != ERROR_SUCCESS) return error;
  sqlite3* db = call->db();
  KeyId above;
  {
    // The parent's id is read while the row still exists, because Touch needs it after the delete.
    // The same query counts the direct subkeys.
    Statement query(db,
                    "SELECT parent, (SELECT count(*) FROM keys AS c WHERE c.parent = k.id) FROM keys AS k "
                    "WHERE id = ?");
    int rc = query.Bind(1, at).Step();
    if (rc != SQLITE_ROW) return ErrorFromSqlite(rc);
    if (query.Int(1) > 0) return ERROR_ACCESS_DENIED;  // a key with subkeys is refused, as on Windows
    above = query.Int(0);
  }
  // Values live in a table of their own under the key's id, so they are removed separately from
  // the key's row.
  Statement values(db, "DELETE FROM key_values WHERE key = ?");
  int rc = values.Bind(1, at).Step();
  if (rc != SQLITE_DONE) return ErrorFromSqlite(rc);
  Statement row(db, "DELETE FROM keys WHERE id = ?");
  rc = row.Bind(1, at).Step();
  if (rc != SQLITE_DONE) return ErrorFromSqlite(rc);
  error = platform::registry::Touch(db, above);
  if (error != ERROR_SUCCESS) return error;
  return call->Commit();
}

// Deletes a key with everything below it or, when no subkey is named, empties the given key and
// keeps it.
LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subkey) {
  // One transaction (the call's): a reader sees the whole tree or none of it.
  std::optional<KeyCall> call;
  std::vector<std::u16string> path;
  KeyId at = 0;
  DWORD error = BeginDelete(key, subkey, &call, &path, &at);
  if (error != ERROR_SUCCESS) return error;
  sqlite3* db = call->db();
  const bool keep_top = subkey == nullptr || path.empty();  // then only its values and subkeys go
  // Touch gets the nearest key that survives: the key itself when it is kept, otherwise its
  // parent, looked up before the row is gone.
  KeyId above = at;
  if (!keep_top) {
    Statement query(db, "SELECT parent FROM keys WHERE id = ?");
    int rc = query.Bind(1, at).Step();
    if (rc != SQLITE_ROW) return ErrorFromSqlite(rc);
    above = query.Int(0);
  }
  // The recursive part starts with the key and keeps adding children. If 7 holds 8 and 8 holds 9,
  // the tree is 7, 8 and 9, and the values of all three go, even when key 7 itself is kept.
  static const char kValues[] =
      "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys AS k JOIN tree ON k.parent = "
      "tree.id) "
      "DELETE FROM key_values WHERE key IN tree";
  // The second parameter spares the top: in that example 0 deletes 7, 8 and 9, while 1 deletes
  // only 8 and 9.
  static const char kKeys[] =
      "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys AS k JOIN tree ON k.parent = "
      "tree.id) "
      "DELETE FROM keys WHERE id IN tree AND (?2 = 0 OR id <> ?1)";
  // The values must go first, because the tree is found through the rows of keys. Once those are
  // deleted the walk would reach only the top key, and the values of its subkeys would stay
  // behind.
  Statement values(db, kValues);
  int rc = values.Bind(1, at).Step();
  if (rc != SQLITE_DONE) return ErrorFromSqlite(rc);
  Statement rows(db, kKeys);
  rc = rows.Bind(1, at).Bind(2, keep_top ? 1 : 0).Step();
  if (rc != SQLITE_DONE) return ErrorFromSqlite(rc);
  error = platform::registry::Touch(db, above);
  if (error != ERROR_SUCCESS) return error;
  // Until this point neither the deletes nor the touch are committed.
  return call->Commit();
}
