// The registry store: one SQLite database per process user (or the file that
// PLATFORM_REGISTRY_ENV names), opened on first use and shared by the threads of the
// process. Every change runs in one transaction; the database is in WAL mode with a
// busy time-out, so several processes may register and read at once, and a process
// killed in the middle of a change leaves the old state or the new one.
//
// The file is looked up again on every registry call: when the environment variable
// comes to name another file, the store closes the old one and opens the new one, and
// keys opened in the old file stop being valid handles (ERROR_INVALID_HANDLE). The same
// happens when the file was deleted or replaced since it was opened. Tests switch
// databases this way.
#pragma once

#include <sqlite3.h>

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

#include "platform/registry.h"

struct RegistryKey {
  std::uint32_t magic;       // kKeyMagic while the handle is open
  std::int64_t id;           // the key's row in the keys table
  REGSAM access;             // the rights granted when the key was opened
  std::uint64_t generation;  // the store file the handle belongs to
};

namespace platform::registry {

using KeyId = std::int64_t;
constexpr KeyId kRootId = 0;  // HKEY_CLASSES_ROOT: not a row, the parent of top-level keys
constexpr std::uint32_t kKeyMagic = 0x4B657952;

// The Win32 error for an SQLite result code.
DWORD ErrorFromSqlite(int rc);

// A prepared statement; errors are kept and reported by Step.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, std::int64_t value);
  Statement& Bind(int index, const std::string& text);
  Statement& BindBlob(int index, const void* data, size_t bytes);
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step();
  std::int64_t Int(int column);
  std::string Text(int column);
  const void* Blob(int column);
  size_t Bytes(int column);

 private:
  sqlite3_stmt* statement_ = nullptr;  // null when preparing failed
  int error_ = SQLITE_OK;              // the first failure of prepare or bind
};

// One transaction, rolled back unless committed. Inside a transaction already open on
// the connection (a WriteBatch) it is a savepoint of that one.
class Transaction {
 public:
  // A write transaction takes the write lock at once (waiting up to the busy time-out);
  // on a read-only store it fails with ERROR_ACCESS_DENIED.
  Transaction(sqlite3* db, bool write);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  DWORD status() const { return status_; }  // 0 when the transaction began
  DWORD Commit();

 private:
  sqlite3* db_;          // the connection, not owned
  bool open_ = false;    // begun and neither committed nor rolled back
  bool nested_ = false;  // a savepoint inside an open transaction
  DWORD status_ = 0;     // why BEGIN failed
};

// The process's store; a StoreLock holds its lock for one registry call.
class Store {
 public:
  static Store& Instance();

  // Recursive, so that the calls inside a WriteBatch of the same thread go through.
  std::recursive_mutex& lock() { return lock_; }
  // Opens the file the environment names now, closing another one; 0 or the error.
  DWORD Prepare();
  sqlite3* db() { return db_; }
  std::uint64_t generation() const { return generation_; }

  // Open handles, so that a stale or foreign pointer is refused.
  HKEY AddHandle(KeyId id, REGSAM access);
  bool RemoveHandle(HKEY key);
  // The open handle's record, or null when key is not one of this store's handles.
  RegistryKey* Find(HKEY key);

 private:
  Store() = default;
  DWORD Open(const std::string& path);
  void Close();

  std::recursive_mutex lock_;                 // serialises the registry calls of the process
  sqlite3* db_ = nullptr;                     // the open database, or null
  std::string path_;                          // the file db_ was opened for
  pid_t pid_ = 0;                             // the process that opened db_
  dev_t device_ = 0;                          // the file db_ was opened on (0 for URIs), so that
  ino_t inode_ = 0;                           //   a file deleted or replaced meanwhile is noticed
  std::uint64_t generation_ = 1;              // changes whenever another file is opened
  std::unordered_set<RegistryKey*> handles_;  // open keys
};

// The store's lock and its database for the extent of one registry call.
class StoreLock {
 public:
  StoreLock() : hold_(Store::Instance().lock()), store_(Store::Instance()), status_(store_.Prepare()) {}

  DWORD status() const { return status_; }  // 0 when the store is open
  sqlite3* db() { return store_.db(); }
  Store& store() { return store_; }

  // The key a handle stands for, checking that the handle is open and was opened with
  // the rights needed. 0, ERROR_INVALID_HANDLE or ERROR_ACCESS_DENIED.
  DWORD Resolve(HKEY key, REGSAM needed, KeyId* id);

 private:
  std::lock_guard<std::recursive_mutex> hold_;  // the store's lock
  Store& store_;                                // the process's store
  DWORD status_;                                // the result of opening the store
};

// How most registry calls on one open key begin: the store's lock, the handle's rights,
// a transaction (writing or reading) and the check that the key still exists. status()
// is 0 when all of that succeeded, else the first failure.
class KeyCall {
 public:
  KeyCall(HKEY key, REGSAM needed, bool write);

  DWORD status() const { return status_; }
  KeyId key() const { return key_; }  // the key the handle stands for
  sqlite3* db() { return store_lock_.db(); }
  StoreLock& store_lock() { return store_lock_; }
  DWORD Commit() { return transaction_->Commit(); }

 private:
  StoreLock store_lock_;                    // the store's lock for the call
  KeyId key_ = 0;                           // the key resolved from the handle
  std::optional<Transaction> transaction_;  // begun once the handle checked out
  DWORD status_;                            // 0, or the first failure
};

// Several registry calls of this thread as one change: other processes and threads see
// all of them or none, and no other writer comes between them. It holds the store's lock
// (other threads of the process wait) and its write lock (other processes wait, up to
// the busy time-out) until it ends, and is rolled back unless committed. Batches nest.
class WriteBatch {
 public:
  WriteBatch();
  WriteBatch(const WriteBatch&) = delete;
  WriteBatch& operator=(const WriteBatch&) = delete;

  DWORD status() const { return status_; }  // 0 when the batch began
  DWORD Commit();

 private:
  StoreLock store_lock_;                    // the store's lock, held to the end
  std::optional<Transaction> transaction_;  // the write transaction, once the store is open
  DWORD status_;                            // 0, or why the batch could not begin
};

// Whether the key's row exists (it may have been deleted through another handle or by
// another process). Must run inside a transaction.
DWORD CheckKeyExists(sqlite3* db, KeyId id);

// The rights a requested access mask grants (generic rights and MAXIMUM_ALLOWED mapped).
REGSAM GrantedAccess(REGSAM requested);

// The current time as a FILETIME count (100-nanosecond units since 1601).
std::int64_t Now();

}  // namespace platform::registry
