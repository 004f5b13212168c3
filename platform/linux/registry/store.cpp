/*
 * Keeps the registry in an SQLite file and runs its calls under one lock. A StoreLock takes the
 * process-wide mutex and has Store::Prepare open or reopen the file; KeyCall then resolves the
 * handle, begins a Transaction and checks that the key's row exists, in that order. SQL goes
 * through Statement, which keeps the first error until Step, and ErrorFromSqlite turns SQLite
 * codes into Win32 errors. The connection, the handle set and the generation number are shared by
 * all threads and have no guard but that mutex.
 */
#include "registry/store.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <new>
#include <vector>

namespace platform::registry {

namespace {

// Ten seconds of retrying on a locked database; after that SQLite reports SQLITE_BUSY, which
// ErrorFromSqlite maps to ERROR_REGISTRY_IO_FAILED.
constexpr int kBusyTimeoutMs = 10000;

// UNIQUE(parent, folded) keeps siblings from differing only in case, and its index also serves the
// lookup by parent and folded name. Top-level keys have parent 0, for which there is no row.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"  // never reused, so a stale handle cannot hit a new key
    "  parent INTEGER NOT NULL,"
    "  name TEXT NOT NULL,"
    "  folded TEXT NOT NULL,"
    "  written INTEGER NOT NULL,"
    "  UNIQUE(parent, folded));"
    "CREATE TABLE IF NOT EXISTS key_values("
    "  key INTEGER NOT NULL,"
    "  name TEXT NOT NULL,"
    "  folded TEXT NOT NULL,"
    "  type INTEGER NOT NULL,"
    "  data BLOB NOT NULL,"
    "  PRIMARY KEY(key, folded)) WITHOUT ROWID;";

// The same tables, empty and in memory, for a read-only file that has none.
constexpr const char* kTempSchema =
    "CREATE TEMP TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY, parent INTEGER, name TEXT,"
    "  folded TEXT, written INTEGER);"
    "CREATE TEMP TABLE IF NOT EXISTS key_values(key INTEGER, name TEXT, folded TEXT, type INTEGER,"
    "  data BLOB);";

std::string DefaultPath() {
  std::string base;
  const char* data_home = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored. With HOME=/home/u the base becomes /home/u/.local/share;
  // without HOME the password entry decides, and /tmp is the last resort.
  if (data_home != nullptr && data_home[0] == '/') {
    base = data_home;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == 0) {
      const passwd* user = getpwuid(getuid());
      home = user != nullptr ? user->pw_dir : "/tmp";
    }
    base = std::string(home) + "/.local/share";
  }
  return base + "/inetsource/registry.db";
}

std::string CurrentPath() {
  const char* named = std::getenv(PLATFORM_REGISTRY_ENV);
  return named != nullptr && named[0] != 0 ? std::string(named) : DefaultPath();
}

// Creates the folders above a file path (not for SQLite URIs).
void MakeParentFolders(const std::string& path) {
  if (path.compare(0, 5, "file:") == 0) return;
  // Starting at 1 skips the root slash: "/a/b/r.db" makes /a, then /a/b, and never the last
  // component. A folder that cannot be made shows up later as a failure to open the file.
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0700);  // existing folders are fine
  }
}

bool Exec(sqlite3* db, const char* sql, int* rc) {
  *rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  return *rc == SQLITE_OK;
}

// Connections inherited through fork must not be used or closed in the child; they are
// kept here so that they stay reachable.
std::vector<sqlite3*>& Abandoned() {
  static auto* list = new std::vector<sqlite3*>();
  return *list;
}

}  // namespace

DWORD ErrorFromSqlite(int rc) {
  // The low byte is the primary code, so an extended code such as 1032 (8 + 4 * 256) is still
  // treated as SQLITE_READONLY.
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return ERROR_SUCCESS;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return ERROR_ACCESS_DENIED;
    case SQLITE_NOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return ERROR_BADDB;
    case SQLITE_CANTOPEN:
      return ERROR_CANTOPEN;
    default:
      return ERROR_REGISTRY_IO_FAILED;
  }
}

Statement::Statement(sqlite3* db, const char* sql) {
  error_ = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
}

Statement::~Statement() { sqlite3_finalize(statement_); }

Statement& Statement::Bind(int index, std::int64_t value) {
  if (error_ == SQLITE_OK) error_ = sqlite3_bind_int64(statement_, index, value);
  return *this;
}

Statement& Statement::Bind(int index, const std::string& text) {
  if (error_ == SQLITE_OK) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string need not outlive this call.
    error_ =
        sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  return *this;
}

Statement& Statement::BindBlob(int index, const void* data, size_t bytes) {
  static const char empty = 0;  // a null pointer would bind NULL rather than an empty blob
  if (error_ == SQLITE_OK) {
    error_ = sqlite3_bind_blob(statement_, index, bytes == 0 ? &empty : data, static_cast<int>(bytes),
                               SQLITE_TRANSIENT);
  }
  return *this;
}

int Statement::Step() { return error_ != SQLITE_OK ? error_ : sqlite3_step(statement_); }

std::int64_t Statement::Int(int column) { return sqlite3_column_int64(statement_, column); }

std::string Statement::Text(int column) {
  // The text must be fetched before its length: the first call may convert the value to UTF-8, and
  // the byte count then refers to that form.
  auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  return text == nullptr ? std::string() : std::string(text, sqlite3_column_bytes(statement_, column));
}

// The pointer belongs to SQLite and is good only until the next Step or the end of the Statement;
// copy the data before then.
const void* Statement::Blob(int column) { return sqlite3_column_blob(statement_, column); }

size_t Statement::Bytes(int column) { return static_cast<size_t>(sqlite3_column_bytes(statement_, column)); }

Transaction::Transaction(sqlite3* db, bool write) : db_(db) {
  // Refused up front because a write could otherwise land in the in-memory tables of kTempSchema
  // and vanish with the connection.
  if (write && sqlite3_db_readonly(db, "main") != 0) {
    status_ = ERROR_ACCESS_DENIED;
    return;
  }
  // A batch of this thread already holds the write lock (only batches leave a
  // transaction open between calls, and they hold the store's lock meanwhile).
  nested_ = sqlite3_get_autocommit(db) == 0;
  int rc;
  if (!Exec(db, nested_ ? "SAVEPOINT registry_call" : write ? "BEGIN IMMEDIATE" : "BEGIN", &rc)) {
    status_ = ErrorFromSqlite(rc);
    return;
  }
  open_ = true;
}

Transaction::~Transaction() {
  if (!open_) return;
  if (nested_) {
    // ROLLBACK TO undoes the work but leaves the savepoint on SQLite's stack; RELEASE then removes
    // it, and the outer transaction goes on.
    sqlite3_exec(db_, "ROLLBACK TO registry_call; RELEASE registry_call", nullptr, nullptr, nullptr);
  } else {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

// For a nested transaction this only merges the changes into the outer one; they reach the file
// when the outermost COMMIT succeeds.
DWORD Transaction::Commit() {
  int rc;
  // The destructor rolls back what failed to commit.
  if (!Exec(db_, nested_ ? "RELEASE registry_call" : "COMMIT", &rc)) return ErrorFromSqlite(rc);
  open_ = false;
  return ERROR_SUCCESS;
}

// The transaction is declared after the lock, so it is destroyed first and any rollback still runs
// with the mutex held. Keep that member order.
WriteBatch::WriteBatch() : status_(store_lock_.status()) {
  if (status_ != ERROR_SUCCESS) return;
  transaction_.emplace(store_lock_.db(), true);
  status_ = transaction_->status();
}

DWORD WriteBatch::Commit() {
  if (status_ != ERROR_SUCCESS) return status_;
  return transaction_->Commit();
}

// The handle is checked before the transaction begins, so a bad one never waits for the write
// lock. The existence check comes after, so no other process can delete the key between the check
// and the work that follows.
KeyCall::KeyCall(HKEY key, REGSAM needed, bool write) : status_(store_lock_.status()) {
  if (status_ == ERROR_SUCCESS) status_ = store_lock_.Resolve(key, needed, &key_);
  if (status_ != ERROR_SUCCESS) return;
  transaction_.emplace(store_lock_.db(), write);
  status_ = transaction_->status();
  if (status_ == ERROR_SUCCESS) status_ = CheckKeyExists(store_lock_.db(), key_);
}

Store& Store::Instance() {
  // Never destroyed: registry calls may come from other libraries' destructors.
  static Store* store = new Store();
  return *store;
}

DWORD Store::Prepare() {
  // This must come before the file comparison, which could call Close on the parent's connection.
  // The generation stays as it is, so handles copied by the fork still resolve.
  if (db_ != nullptr && pid_ != getpid()) {
    Abandoned().push_back(db_);  // inherited through fork
    db_ = nullptr;
  }
  std::string path = CurrentPath();
  if (db_ != nullptr) {
    struct stat now {};
    // An inode of 0 means that there was no plain file to watch, so the path alone decides.
    // Otherwise a deleted file fails stat, and a replaced one differs in device or inode.
    bool same_file =
        path == path_ &&
        (inode_ == 0 || (stat(path.c_str(), &now) == 0 && now.st_dev == device_ && now.st_ino == inode_));
    if (same_file) return ERROR_SUCCESS;
    Close();
    // Raised before Open, so old handles are refused even if opening fails; db_ is then null and
    // the next call tries again.
    ++generation_;
  }
  return Open(path);
}

DWORD Store::Open(const std::string& path) {
  MakeParentFolders(path);
  sqlite3* db = nullptr;
  // SQLite's own connection mutex can be left out because the store's lock already serialises the
  // use of the connection.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // The system error has to be read before the handle is closed. It lets a permission failure be
    // reported as ERROR_ACCESS_DENIED if the read-only attempt fails too.
    int system_error = db != nullptr ? sqlite3_system_errno(db) : 0;
    sqlite3_close(db);
    db = nullptr;
    rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                         nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_close(db);
      return system_error == EACCES || system_error == EPERM ? ERROR_ACCESS_DENIED : ErrorFromSqlite(rc);
    }
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  sqlite3_extended_result_codes(db, 0);
  // SQLite may open a write-protected file read-only although read-write was asked for, so the
  // connection itself is asked.
  bool writable = sqlite3_db_readonly(db, "main") == 0;
  if (writable) {
    // WAL lets readers go on while a writer commits; FULL syncs each commit.
    if (!Exec(db, "PRAGMA journal_mode=WAL", &rc) || !Exec(db, "PRAGMA synchronous=FULL", &rc)) {
      sqlite3_close(db);
      return ErrorFromSqlite(rc);
    }
    // A store that has its tables is opened without the write lock: processes starting
    // together do not queue for it.
    int tables = 0;
    {
      // The inner block finalises the probe before any sqlite3_close, which refuses a connection
      // with live statements. A failed probe leaves 0 and takes the creating path.
      Statement probe(
          db, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN ('keys','key_values')");
      if (probe.Step() == SQLITE_ROW) tables = probe.Int(0);
    }
    if (tables != 2 && !Exec(db, "BEGIN IMMEDIATE", &rc)) {
      sqlite3_close(db);
      return ErrorFromSqlite(rc);
    }
    // Two processes may both have counted fewer than 2 tables. The second waits at BEGIN
    // IMMEDIATE, and IF NOT EXISTS then makes its schema a no-op.
    if (tables != 2 && (!Exec(db, kSchema, &rc) || !Exec(db, "COMMIT", &rc))) {
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(db);
      return ErrorFromSqlite(rc);
    }
  } else {
    bool has_tables = false;
    {
      Statement probe(db, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='keys'");
      rc = probe.Step();
      if (rc == SQLITE_ROW) has_tables = probe.Int(0) > 0;
    }
    if (rc != SQLITE_ROW) {
      sqlite3_close(db);
      return ErrorFromSqlite(rc);
    }
    // Only when the file has no keys table: SQLite resolves a bare table name to the temporary one
    // first, so these would hide real data.
    if (!has_tables && !Exec(db, kTempSchema, &rc)) {
      sqlite3_close(db);
      return ErrorFromSqlite(rc);
    }
  }
  db_ = db;
  path_ = path;
  pid_ = getpid();
  struct stat opened {};
  bool is_file = path.compare(0, 5, "file:") != 0 && stat(path.c_str(), &opened) == 0;
  device_ = is_file ? opened.st_dev : 0;
  inode_ = is_file ? opened.st_ino : 0;
  return ERROR_SUCCESS;
}

void Store::Close() {
  sqlite3_close(db_);
  db_ = nullptr;
  path_.clear();
}

// The handle is the record's address, owned by the store until RemoveHandle. Null means out of
// memory, with nothing left behind.
HKEY Store::AddHandle(KeyId id, REGSAM access) {
  auto* key = new (std::nothrow) RegistryKey{kKeyMagic, id, access, generation_};
  if (key == nullptr) return nullptr;
  try {
    handles_.insert(key);
  } catch (const std::bad_alloc&) {
    delete key;
    return nullptr;
  }
  return key;
}

// The pointer is looked up before it is dereferenced, so closing a handle twice returns false.
// Handles of an earlier generation can still be removed.
bool Store::RemoveHandle(HKEY key) {
  auto found = handles_.find(key);
  if (found == handles_.end()) return false;
  handles_.erase(found);
  key->magic = 0;
  delete key;
  return true;
}

RegistryKey* Store::Find(HKEY key) {
  auto found = handles_.find(key);
  return found == handles_.end() ? nullptr : *found;
}

DWORD StoreLock::Resolve(HKEY key, REGSAM needed, KeyId* id) {
  // The root has no record, and the rights needed are not checked for it.
  if (key == HKEY_CLASSES_ROOT) {
    *id = kRootId;
    return ERROR_SUCCESS;
  }
  RegistryKey* record = store_.Find(key);
  if (record == nullptr || record->magic != kKeyMagic || record->generation != store_.generation()) {
    return ERROR_INVALID_HANDLE;
  }
  // All needed bits must be present; holding some of them is not enough.
  if ((record->access & needed) != needed) return ERROR_ACCESS_DENIED;
  *id = record->id;
  return ERROR_SUCCESS;
}

DWORD CheckKeyExists(sqlite3* db, KeyId id) {
  if (id == kRootId) return ERROR_SUCCESS;
  Statement query(db, "SELECT 1 FROM keys WHERE id = ?");
  int rc = query.Bind(1, id).Step();
  if (rc == SQLITE_ROW) return ERROR_SUCCESS;
  return rc == SQLITE_DONE ? ERROR_KEY_DELETED : ErrorFromSqlite(rc);
}

// Bits outside KEY_ALL_ACCESS are dropped after the generic ones are mapped: 0xC0000000 gives
// KEY_READ | KEY_WRITE.
REGSAM GrantedAccess(REGSAM requested) {
  constexpr REGSAM kGenericRead = 0x80000000u, kGenericWrite = 0x40000000u, kGenericAll = 0x10000000u;
  if ((requested & (MAXIMUM_ALLOWED | kGenericAll)) != 0) return KEY_ALL_ACCESS;
  REGSAM granted = requested & KEY_ALL_ACCESS;
  if ((requested & kGenericRead) != 0) granted |= KEY_READ;
  if ((requested & kGenericWrite) != 0) granted |= KEY_WRITE;
  return granted;
}

// One second after the Unix epoch gives 116444736000000000 + 10000000 = 116444736010000000.
std::int64_t Now() {
  constexpr std::int64_t kUnixEpochAsFiletime = 116444736000000000LL;
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return kUnixEpochAsFiletime +
         std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() / 100;
}

}  // namespace platform::registry
