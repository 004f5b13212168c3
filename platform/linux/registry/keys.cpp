// Registry keys: create, open, close, enumerate and delete; the mapping of
// HKEY_CLASSES_ROOT onto another key.
#include <algorithm>
#include <iterator>
#include <optional>

#include "registry/store.h"
#include "registry/text.h"
#include "registry/tree.h"

using platform::registry::ErrorFromSqlite;
using platform::registry::Half;
using platform::registry::KeyCall;
using platform::registry::KeyId;
using platform::registry::KeyRef;
using platform::registry::kRootId;
using platform::registry::ParsePath;
using platform::registry::Registry;
using platform::registry::Statement;

namespace {

// A new handle for the key, or HKEY_CLASSES_ROOT itself for its own root.
LSTATUS HandOut(HKEY parent, const std::vector<std::u16string>& path, const KeyRef& key, REGSAM access,
                PHKEY result) {
  if (parent == HKEY_CLASSES_ROOT && path.empty()) {
    *result = HKEY_CLASSES_ROOT;
    return ERROR_SUCCESS;
  }
  *result = Registry::Instance().AddHandle(key, access);
  return *result != nullptr ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;
}

// One subkey as enumeration lists it.
struct Listed {
  std::string folded;    // the name as compared
  std::string name;      // the name as written
  std::int64_t written;  // its last-write time
};

// The subkeys of the key in one store, in name order.
DWORD ListSubkeys(const Half& half, std::vector<Listed>* list) {
  if (half.store == nullptr || half.id == platform::registry::kNoKey) return ERROR_SUCCESS;
  Statement query(half.store->db(),
                  "SELECT folded, name, written FROM keys WHERE parent = ? ORDER BY folded");
  query.Bind(1, half.id);
  for (;;) {
    int rc = query.Step();
    if (rc == SQLITE_DONE) return ERROR_SUCCESS;
    if (rc != SQLITE_ROW) return ErrorFromSqlite(rc);
    list->push_back(Listed{query.Text(0), query.Text(1), query.Int(2)});
  }
}

// The subkey at index in the merged list of both stores' subkeys (each name once).
DWORD SubkeyAt(KeyRef& key, DWORD index, Listed* found) {
  std::vector<Listed> machine, user;
  DWORD error = ListSubkeys(key.machine, &machine);
  if (error == ERROR_SUCCESS) error = ListSubkeys(key.user, &user);
  if (error != ERROR_SUCCESS) return error;
  std::vector<Listed> all;
  all.reserve(machine.size() + user.size());
  auto by_name = [](const Listed& a, const Listed& b) { return a.folded < b.folded; };
  // The user's spelling first, so that it is the one kept for a name in both.
  std::merge(user.begin(), user.end(), machine.begin(), machine.end(), std::back_inserter(all), by_name);
  all.erase(std::unique(all.begin(), all.end(),
                        [](const Listed& a, const Listed& b) { return a.folded == b.folded; }),
            all.end());
  if (index >= all.size()) return ERROR_NO_MORE_ITEMS;
  *found = all[index];
  return ERROR_SUCCESS;
}

// What both deletes begin with: `subkey` parsed into *path, a writing call on `parent`
// begun in *call, the key the path names found in *key and the write begun on the half
// it is deleted from in *half. The classes' root itself is never deleted.
DWORD BeginDelete(HKEY parent, LPCWSTR subkey, std::optional<KeyCall>* call,
                  std::vector<std::u16string>* path, KeyRef* key, Half** half) {
  DWORD error = ParsePath(subkey, path);
  if (error != ERROR_SUCCESS) return error;
  call->emplace(parent, path, 0, KeyCall::kWrite);
  if ((*call)->status() != ERROR_SUCCESS) return (*call)->status();
  error = (*call)->Find(*path, key);
  if (error != ERROR_SUCCESS) return error;
  *half = key->Winner();
  if ((*half)->id == kRootId) return ERROR_ACCESS_DENIED;
  error = (*call)->BeginWrite(key, *half, false);
  // Deleted by another process between the look-up and the write lock.
  return error == ERROR_KEY_DELETED ? ERROR_FILE_NOT_FOUND : error;
}

}  // namespace

LSTATUS RegCreateKeyW(HKEY parent, LPCWSTR subkey, PHKEY result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::vector<std::u16string> path;
  DWORD error = ParsePath(subkey, &path);
  if (error != ERROR_SUCCESS) return error;
  KeyCall call(parent, &path, path.empty() ? 0 : KEY_CREATE_SUB_KEY, KeyCall::kWrite);
  if (call.outside_classes()) return ERROR_ACCESS_DENIED;  // only the classes are kept here
  if (call.status() != ERROR_SUCCESS) return call.status();
  KeyRef key;
  error = call.Find(path, &key);
  if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND) return error;
  // An existing key is opened where a change of it would go; a new one is made where
  // new keys go. Either way the store must take changes: the handle may make them.
  Half* half = key.Winner() != nullptr ? key.Winner() : key.Creator();
  error = call.BeginWrite(&key, half, true);
  if (error == ERROR_SUCCESS) error = call.Commit();
  if (error != ERROR_SUCCESS) return error;
  return HandOut(parent, path, key, KEY_ALL_ACCESS, result);
}

LSTATUS RegOpenKeyExW(HKEY parent, LPCWSTR subkey, DWORD, REGSAM access, PHKEY result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::vector<std::u16string> path;
  DWORD error = ParsePath(subkey, &path);
  if (error != ERROR_SUCCESS) return error;
  KeyCall call(parent, &path, 0, KeyCall::kRead);
  if (call.status() != ERROR_SUCCESS) return call.status();
  KeyRef key;
  error = call.Find(path, &key);
  if (error != ERROR_SUCCESS) return error;
  return HandOut(parent, path, key, platform::registry::GrantedAccess(access), result);
}

LSTATUS RegCloseKey(HKEY key) {
  if (key == HKEY_CLASSES_ROOT || key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER) return ERROR_SUCCESS;
  if (key == nullptr) return ERROR_INVALID_HANDLE;
  std::lock_guard<std::recursive_mutex> hold(Registry::Instance().lock());
  return Registry::Instance().RemoveHandle(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegOverridePredefKey(HKEY key, HKEY new_key) {
  if (key != HKEY_CLASSES_ROOT) return ERROR_INVALID_HANDLE;  // the only root mapped here
  Registry& registry = Registry::Instance();
  if (new_key == nullptr) {
    std::lock_guard<std::recursive_mutex> hold(registry.lock());
    registry.SetClassesOverride(nullptr);
    return ERROR_SUCCESS;
  }
  KeyCall call(new_key, 0, KeyCall::kRead);
  if (call.status() != ERROR_SUCCESS) return call.status();
  registry.SetClassesOverride(&call.ref());
  return ERROR_SUCCESS;
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* name_chars, DWORD* reserved,
                      LPWSTR class_name, DWORD* class_chars, PFILETIME last_write) {
  if (name == nullptr || name_chars == nullptr || reserved != nullptr) return ERROR_INVALID_PARAMETER;
  if (class_name != nullptr && class_chars == nullptr) return ERROR_INVALID_PARAMETER;
  KeyCall call(key, KEY_ENUMERATE_SUB_KEYS, KeyCall::kRead);
  if (call.status() != ERROR_SUCCESS) return call.status();
  Listed listed;
  DWORD error = SubkeyAt(call.ref(), index, &listed);
  if (error != ERROR_SUCCESS) return error;
  std::u16string found = platform::registry::FromStored(listed.name);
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
    auto written = static_cast<std::uint64_t>(listed.written);
    last_write->dwLowDateTime = static_cast<DWORD>(written);
    last_write->dwHighDateTime = static_cast<DWORD>(written >> 32);
  }
  return ERROR_SUCCESS;
}

LSTATUS RegDeleteKeyW(HKEY parent, LPCWSTR subkey) {
  if (subkey == nullptr) return ERROR_INVALID_PARAMETER;
  std::optional<KeyCall> call;
  std::vector<std::u16string> path;
  KeyRef key;
  Half* half = nullptr;
  DWORD error = BeginDelete(parent, subkey, &call, &path, &key, &half);
  if (error != ERROR_SUCCESS) return error;
  sqlite3* db = half->store->db();
  KeyId above;
  {
    Statement query(db,
                    "SELECT parent, (SELECT count(*) FROM keys AS c WHERE c.parent = k.id) FROM keys AS k "
                    "WHERE id = ?");
    int rc = query.Bind(1, half->id).Step();
    if (rc != SQLITE_ROW) return ErrorFromSqlite(rc);
    if (query.Int(1) > 0) return ERROR_ACCESS_DENIED;  // a key with subkeys is refused, as on Windows
    above = query.Int(0);
  }
  Statement values(db, "DELETE FROM key_values WHERE key = ?");
  int rc = values.Bind(1, half->id).Step();
  if (rc != SQLITE_DONE) return ErrorFromSqlite(rc);
  Statement row(db, "DELETE FROM keys WHERE id = ?");
  rc = row.Bind(1, half->id).Step();
  if (rc != SQLITE_DONE) return ErrorFromSqlite(rc);
  error = platform::registry::Touch(db, above);
  if (error != ERROR_SUCCESS) return error;
  return call->Commit();
}

LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subkey) {
  // One transaction (the call's): a reader sees the whole tree or none of it.
  const bool keep_top = subkey == nullptr || subkey[0] == 0;  // then only its values and subkeys go
  std::optional<KeyCall> call;
  std::vector<std::u16string> path;
  KeyRef target;
  Half* half = nullptr;
  DWORD error = BeginDelete(key, subkey, &call, &path, &target, &half);
  if (error != ERROR_SUCCESS) return error;
  sqlite3* db = half->store->db();
  KeyId above = half->id;
  if (!keep_top) {
    Statement query(db, "SELECT parent FROM keys WHERE id = ?");
    int rc = query.Bind(1, half->id).Step();
    if (rc != SQLITE_ROW) return ErrorFromSqlite(rc);
    above = query.Int(0);
  }
  static const char kValues[] =
      "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys AS k JOIN tree ON k.parent = "
      "tree.id) "
      "DELETE FROM key_values WHERE key IN tree";
  static const char kKeys[] =
      "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys AS k JOIN tree ON k.parent = "
      "tree.id) "
      "DELETE FROM keys WHERE id IN tree AND (?2 = 0 OR id <> ?1)";
  Statement values(db, kValues);
  int rc = values.Bind(1, half->id).Step();
  if (rc != SQLITE_DONE) return ErrorFromSqlite(rc);
  Statement rows(db, kKeys);
  rc = rows.Bind(1, half->id).Bind(2, keep_top ? 1 : 0).Step();
  if (rc != SQLITE_DONE) return ErrorFromSqlite(rc);
  error = platform::registry::Touch(db, above);
  if (error != ERROR_SUCCESS) return error;
  return call->Commit();
}
