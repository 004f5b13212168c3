#include "registry/store_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "registry/store.h"

namespace platform::registry {

namespace {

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

bool IsUri(const std::string& path) { return path.compare(0, 5, "file:") == 0; }

// Creates the folders above a file path (not for SQLite URIs).
void MakeParentFolders(const std::string& path, mode_t mode) {
  if (IsUri(path)) return;
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    // Existing folders are fine; a new one gets its mode whatever the umask.
    if (mkdir(path.substr(0, slash).c_str(), mode) == 0) chmod(path.substr(0, slash).c_str(), mode);
  }
}

// Whether the file could not be made for lack of rights: the nearest folder above it
// that exists cannot be written.
bool FolderRefusesWrites(const std::string& path) {
  if (IsUri(path)) return false;
  std::string folder = path;
  for (;;) {
    size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos) return false;
    folder.resize(slash == 0 ? 1 : slash);
    struct stat info {};
    if (stat(folder.c_str(), &info) == 0) return access(folder.c_str(), W_OK) != 0 && errno == EACCES;
    if (slash == 0) return false;
  }
}

bool Exec(sqlite3* db, const char* sql, int* rc) {
  *rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  return *rc == SQLITE_OK;
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return IsUri(path) || stat(path.c_str(), &info) == 0;
}

// Connections inherited through fork must not be used or closed in the child; they are
// kept here so that they stay reachable.
std::vector<sqlite3*>& Abandoned() {
  static auto* list = new std::vector<sqlite3*>();
  return *list;
}

}  // namespace

DWORD StoreFile::Prepare(const std::string& path, bool create) {
  if (db_ != nullptr && pid_ != getpid()) {
    Abandoned().push_back(db_);  // inherited through fork
    db_ = nullptr;
  }
  if (db_ != nullptr && placeholder_) {
    // Nothing can refer to a key of the empty stand-in: the real file takes its place
    // without a new generation.
    if (path == path_ && !create && !FileExists(path)) return ERROR_SUCCESS;
    if (path != path_) ++generation_;
    Close();
    return Open(path, create);
  }
  if (db_ != nullptr) {
    struct stat now {};
    bool same_file =
        path == path_ &&
        (inode_ == 0 || (stat(path.c_str(), &now) == 0 && now.st_dev == device_ && now.st_ino == inode_));
    // Opened for reading alone: the same file again, for writing. Its keys stay valid.
    if (same_file && create && reading_only_) {
      Close();
      return Open(path, create);
    }
    if (same_file) return ERROR_SUCCESS;
    Close();
    ++generation_;
  }
  return Open(path, create);
}

DWORD StoreFile::Open(const std::string& path, bool create) {
  const bool machine = kind_ == StoreKind::kMachine;
  if (!create && !FileExists(path)) return OpenPlaceholder(path);
  const bool existed = FileExists(path);
  sqlite3* db = nullptr;
  int rc = SQLITE_CANTOPEN;
  if (create) {
    MakeParentFolders(path, machine ? 0755 : 0700);
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  }
  // A reader opens the file for reading alone: no journal set up, no schema written, no
  // write lock, so a lookup costs one open and its queries.
  if (rc != SQLITE_OK) {
    int system_error = db != nullptr ? sqlite3_system_errno(db) : 0;
    sqlite3_close(db);
    db = nullptr;
    rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                         nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_close(db);
      bool denied =
          system_error == EACCES || system_error == EPERM || (!existed && FolderRefusesWrites(path));
      return denied ? ERROR_ACCESS_DENIED : ErrorFromSqlite(rc);
    }
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  sqlite3_extended_result_codes(db, 0);
  bool writable = sqlite3_db_readonly(db, "main") == 0;
  if (writable) {
    // WAL lets the user's readers go on while a writer commits; the machine's readers
    // cannot share its index (see the header). FULL syncs each commit.
    const char* journal = machine ? "PRAGMA journal_mode=DELETE" : "PRAGMA journal_mode=WAL";
    if (!Exec(db, journal, &rc) || !Exec(db, "PRAGMA synchronous=FULL", &rc)) {
      sqlite3_close(db);
      return ErrorFromSqlite(rc);
    }
    // Every user reads the machine's classes, whatever root's umask.
    if (machine && !existed && !IsUri(path)) chmod(path.c_str(), 0644);
    // A store that has its tables is opened without the write lock: processes starting
    // together do not queue for it.
    int tables = 0;
    {
      Statement probe(
          db, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN ('keys','key_values')");
      if (probe.Step() == SQLITE_ROW) tables = static_cast<int>(probe.Int(0));
    }
    if (tables != 2 && !Exec(db, "BEGIN IMMEDIATE", &rc)) {
      sqlite3_close(db);
      return ErrorFromSqlite(rc);
    }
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
    if (!has_tables && !Exec(db, kTempSchema, &rc)) {
      sqlite3_close(db);
      return ErrorFromSqlite(rc);
    }
  }
  db_ = db;
  path_ = path;
  placeholder_ = false;
  read_only_ = !writable;
  reading_only_ = !create;
  pid_ = getpid();
  struct stat opened {};
  bool is_file = !IsUri(path) && stat(path.c_str(), &opened) == 0;
  device_ = is_file ? opened.st_dev : 0;
  inode_ = is_file ? opened.st_ino : 0;
  return ERROR_SUCCESS;
}

DWORD StoreFile::OpenPlaceholder(const std::string& path) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK || !Exec(db, kSchema, &rc)) {
    sqlite3_close(db);
    return ErrorFromSqlite(rc);
  }
  db_ = db;
  path_ = path;
  placeholder_ = true;
  read_only_ = true;
  pid_ = getpid();
  device_ = 0;
  inode_ = 0;
  return ERROR_SUCCESS;
}

void StoreFile::Close() {
  sqlite3_close(db_);
  db_ = nullptr;
  path_.clear();
  placeholder_ = false;
}

}  // namespace platform::registry
