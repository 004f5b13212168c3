// Registry values: set, query and delete, and the default value of a key.
#include <algorithm>
#include <cstring>

#include "registry/store.h"
#include "registry/text.h"
#include "registry/tree.h"

using platform::registry::ErrorFromSqlite;
using platform::registry::Fold;
using platform::registry::FromWide;
using platform::registry::Half;
using platform::registry::KeyCall;
using platform::registry::KeyId;
using platform::registry::KeyRef;
using platform::registry::ParsePath;
using platform::registry::Statement;
using platform::registry::ToStored;

namespace {

// Inserts or overwrites a value; an overwritten value keeps the spelling of its name.
DWORD WriteValue(sqlite3* db, KeyId key, LPCWSTR name, DWORD type, const void* data, size_t bytes) {
  // A null name becomes the empty text here, the name under which a key's default value is kept.
  std::u16string text = FromWide(name);
  // The conflict is on the folded name, and the name column is left out of the update: setting
  // "Path" and then "PATH" leaves one row, still spelled "Path", with the second call's type and
  // data.
  Statement upsert(db,
                   "INSERT INTO key_values(key, name, folded, type, data) VALUES(?, ?, ?, ?, ?) "
                   "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data");
  // A failed bind is kept by the statement and comes back from Step, so one check covers the whole
  // chain.
  int rc = upsert.Bind(1, key)
               .Bind(2, ToStored(text))
               .Bind(3, ToStored(Fold(text)))
               .Bind(4, static_cast<std::int64_t>(type))
               .BindBlob(5, data, bytes)
               .Step();
  if (rc != SQLITE_DONE) return ErrorFromSqlite(rc);
  // The key's last-write time changes in the caller's transaction, so it is committed or rolled
  // back together with the value.
  return platform::registry::Touch(db, key);
}

// Copies a value out with the Win32 size protocol: with no buffer only the size is
// reported; a short buffer gives ERROR_MORE_DATA and the size needed.
DWORD CopyOut(const void* stored, size_t size, BYTE* data, DWORD* bytes) {
  // A caller that passes a buffer must also pass bytes; both query functions check this first.
  if (data != nullptr) {
    // With 10 bytes stored and a buffer of 4, nothing is copied, *bytes becomes 10 and the caller
    // can retry with that size.
    if (*bytes < size) {
      *bytes = static_cast<DWORD>(size);
      return ERROR_MORE_DATA;
    }
    // SQLite returns a null pointer for a zero-length blob, which memcpy must not be given.
    if (size > 0) std::memcpy(data, stored, size);
  }
  if (bytes != nullptr) *bytes = static_cast<DWORD>(size);
  return ERROR_SUCCESS;
}

}  // namespace

LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD data_bytes) {
  // Null data with a count of zero is let through and stores an empty value.
  if (data == nullptr && data_bytes > 0) return ERROR_NOACCESS;
  KeyCall call(key, KEY_SET_VALUE, KeyCall::kWrite);
  if (call.status() != ERROR_SUCCESS) return call.status();
  Half* half = call.ref().Winner();
  DWORD error = call.BeginWrite(&call.ref(), half, false);
  if (error == ERROR_SUCCESS) error = WriteValue(call.db(half), half->id, name, type, data, data_bytes);
  // Returning without Commit rolls the change back when call goes out of scope.
  if (error != ERROR_SUCCESS) return error;
  return call.Commit();
}

// The size argument is ignored, as on Windows: the string is measured.
LSTATUS RegSetValueW(HKEY parent, LPCWSTR subkey, DWORD type, LPCWSTR data, DWORD) {
  if (type != REG_SZ || data == nullptr) return ERROR_INVALID_PARAMETER;
  std::vector<std::u16string> path;
  DWORD error = ParsePath(subkey, &path);
  if (error != ERROR_SUCCESS) return error;
  // The rights are chosen from the path as given, before KeyCall takes "Software\Classes" off its
  // front. A subkey may have to be created, so it needs the right to create rather than the right
  // to set values.
  KeyCall call(parent, &path, path.empty() ? KEY_SET_VALUE : KEY_CREATE_SUB_KEY, KeyCall::kWrite);
  if (call.outside_classes()) return ERROR_ACCESS_DENIED;  // only the classes are kept here
  if (call.status() != ERROR_SUCCESS) return call.status();
  KeyRef key;
  error = call.Find(path, &key);
  // A missing key is no failure here: BeginWrite creates it below.
  if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND) return error;
  Half* half = key.Winner() != nullptr ? key.Winner() : key.Creator();
  error = call.BeginWrite(&key, half, true);
  // The terminating zero is stored too: "abc" takes (3 + 1) * 2 = 8 bytes.
  size_t bytes = (std::char_traits<char16_t>::length(data) + 1) * sizeof(WCHAR);
  if (error == ERROR_SUCCESS) error = WriteValue(call.db(half), half->id, nullptr, REG_SZ, data, bytes);
  if (error != ERROR_SUCCESS) return error;
  return call.Commit();
}

// Reads from one store only: where the user's store has the key, a value that only the machine's
// key holds is not found.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, DWORD* reserved, DWORD* type, BYTE* data,
                         DWORD* data_bytes) {
  if (reserved != nullptr || (data != nullptr && data_bytes == nullptr)) return ERROR_INVALID_PARAMETER;
  KeyCall call(key, KEY_QUERY_VALUE, KeyCall::kRead);
  if (call.status() != ERROR_SUCCESS) return call.status();
  Half* half = call.ref().Winner();
  Statement query(call.db(half), "SELECT type, data FROM key_values WHERE key = ? AND folded = ?");
  int rc = query.Bind(1, half->id).Bind(2, ToStored(Fold(FromWide(name)))).Step();
  if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
  if (rc != SQLITE_ROW) return ErrorFromSqlite(rc);
  // The type is set before the size is checked, so a caller whose buffer is too short still learns
  // it.
  if (type != nullptr) *type = static_cast<DWORD>(query.Int(0));
  return CopyOut(query.Blob(1), query.Bytes(1), data, data_bytes);
}

// A key without a default value reads as the empty string.
LSTATUS RegQueryValueW(HKEY parent, LPCWSTR subkey, LPWSTR data, LONG* data_bytes) {
  if (data != nullptr && data_bytes == nullptr) return ERROR_INVALID_PARAMETER;
  std::vector<std::u16string> path;
  DWORD error = ParsePath(subkey, &path);
  if (error != ERROR_SUCCESS) return error;
  KeyCall call(parent, &path, path.empty() ? KEY_QUERY_VALUE : 0, KeyCall::kRead);
  if (call.status() != ERROR_SUCCESS) return call.status();
  KeyRef key;
  error = call.Find(path, &key);
  if (error != ERROR_SUCCESS) return error;
  Half* half = key.Winner();
  Statement query(call.db(half), "SELECT type, data FROM key_values WHERE key = ? AND folded = ''");
  int rc = query.Bind(1, half->id).Step();
  // Stands in for a missing default value: a lone terminator, so the call succeeds and reports 2
  // bytes.
  static const WCHAR empty[1] = {0};
  const void* stored = empty;
  size_t size = sizeof empty;
  if (rc == SQLITE_ROW) {
    auto type = static_cast<DWORD>(query.Int(0));
    if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
    stored = query.Blob(1);
    size = query.Bytes(1);
  } else if (rc != SQLITE_DONE) {
    return ErrorFromSqlite(rc);
  }
  // The count is signed here. A negative one is taken as 0, since -1 cast to DWORD would be
  // 4294967295 and pass any size check.
  DWORD capacity = data_bytes != nullptr && *data_bytes > 0 ? static_cast<DWORD>(*data_bytes) : 0;
  error = CopyOut(stored, size, reinterpret_cast<BYTE*>(data), data_bytes != nullptr ? &capacity : nullptr);
  // Written after ERROR_MORE_DATA as well, when capacity holds the size needed.
  if (data_bytes != nullptr) *data_bytes = static_cast<LONG>(capacity);
  return error;
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name) {
  KeyCall call(key, KEY_SET_VALUE, KeyCall::kWrite);
  if (call.status() != ERROR_SUCCESS) return call.status();
  Half* half = call.ref().Winner();
  DWORD error = call.BeginWrite(&call.ref(), half, false);
  if (error != ERROR_SUCCESS) return error;
  sqlite3* db = call.db(half);
  KeyId at = half->id;
  Statement remove(db, "DELETE FROM key_values WHERE key = ? AND folded = ?");
  int rc = remove.Bind(1, at).Bind(2, ToStored(Fold(FromWide(name)))).Step();
  if (rc != SQLITE_DONE) return ErrorFromSqlite(rc);
  // Must be asked before Touch, whose own statement would replace the count of deleted rows. When
  // nothing matched, the key's last-write time stays as it was.
  if (sqlite3_changes(db) == 0) return ERROR_FILE_NOT_FOUND;
  error = platform::registry::Touch(db, at);
  if (error != ERROR_SUCCESS) return error;
  return call.Commit();
}
