// The registry of the process: the machine's classes (HKEY_LOCAL_MACHINE\Software\Classes,
// written by root, read by every user) and the user's (HKEY_CURRENT_USER\Software\Classes),
// each in a file of its own (store_file.h), and HKEY_CLASSES_ROOT as the merged view of
// the two, as on Windows: a key is in the view when it is in either store; its values
// are the user's key's where the user's store has the key, else the machine's; its
// subkeys are those of both. A change through the view goes to the user's key where the
// user's store has it, else to the machine's; a key that neither has is created in the
// machine's store.
//
// The files: PLATFORM_MACHINE_REGISTRY_ENV, else /var/lib/inetsource/registry.db, for
// the machine; PLATFORM_REGISTRY_ENV, else $XDG_DATA_HOME/inetsource/registry.db, for the
// user; each is made by the first change written to it. PLATFORM_REGISTRY_ENV alone gives a registry of one's
// own: its one file serves both, and the machine's file is not read (tests and trials keep to it that way).
//
// Every call holds the registry's lock (the process's calls go one at a time) and runs
// in transactions of the stores it touches; a change lands in one store, in one
// transaction, so other processes see all of it or none.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/registry.h"
#include "registry/store_file.h"

namespace platform::registry {

using KeyId = std::int64_t;
constexpr KeyId kRootId = 0;  // the classes' root of a store: not a row, the parent of top-level keys
constexpr KeyId kNoKey = -1;  // the key is not in that store
constexpr std::uint32_t kKeyMagic = 0x4B657952;

// A key in one store.
struct Half {
  StoreFile* store = nullptr;    // null: the handle does not reach this store
  std::uint64_t generation = 0;  // the store's generation when the handle was made
  KeyId id = kNoKey;             // the key's row there, or kNoKey
};

// A key as a handle reaches it: in one store, or in both (the merged view).
struct KeyRef {
  Half machine;                      // the key in the machine's store
  Half user;                         // the key in the user's store
  std::vector<std::u16string> path;  // its path below the classes' root

  bool merged() const { return machine.store != nullptr && user.store != nullptr; }
  // The half a change or a read of the key's values goes to: the user's where it has
  // the key, else the machine's; null when neither has it.
  Half* Winner();
  // The half a new key is created in: the machine's in the merged view.
  Half* Creator() { return machine.store != nullptr ? &machine : &user; }
};

}  // namespace platform::registry

struct RegistryKey {
  std::uint32_t magic;             // kKeyMagic while the handle is open
  platform::registry::KeyRef ref;  // the key
  REGSAM access;                   // the rights granted when the key was opened
};

namespace platform::registry {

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

// One transaction on a store, rolled back unless committed. Inside a transaction already
// open on the store (a WriteBatch's) it is a savepoint of that one.
class Transaction {
 public:
  // A write transaction takes the write lock at once (waiting up to the busy time-out);
  // on a store that cannot be written it fails with ERROR_ACCESS_DENIED.
  Transaction(StoreFile* store, bool write);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  DWORD status() const { return status_; }  // 0 when the transaction began
  DWORD Commit();

 private:
  sqlite3* db_;          // the connection, not owned
  bool open_ = false;    // begun and neither committed nor rolled back
  bool nested_ = false;  // a savepoint inside an open transaction
  bool write_ = false;   // began with the write lock
  DWORD status_ = 0;     // why BEGIN failed
};

// The process's registry; a call holds its lock throughout.
class Registry {
 public:
  static Registry& Instance();

  // Recursive, so that the calls inside a WriteBatch of the same thread go through.
  std::recursive_mutex& lock() { return lock_; }
  // Opens the files the environment names now, closing others; 0 or the error.
  DWORD Prepare();
  // Opens the store for writing: its file is created if it is missing.
  DWORD PrepareForWrite(StoreFile* store);
  StoreFile* machine() { return shared_ ? &user_ : &machine_; }
  StoreFile* user() { return &user_; }
  // Whether one file serves the machine and the user.
  bool shared() const { return shared_; }

  // The classes' root of the merged view, of the machine's store or of the user's.
  KeyRef MergedRoot();
  KeyRef StoreRoot(StoreFile* store);

  // What HKEY_CLASSES_ROOT stands for while RegOverridePredefKey maps it, else null.
  const KeyRef* ClassesOverride() const { return override_ ? &*override_ : nullptr; }
  void SetClassesOverride(const KeyRef* target);

  // Open handles, so that a stale or foreign pointer is refused.
  HKEY AddHandle(const KeyRef& ref, REGSAM access);
  bool RemoveHandle(HKEY key);
  // The open handle's record, or null when key is not one of the registry's handles.
  RegistryKey* Find(HKEY key);

  // A WriteBatch of this thread (the lock is held) is open: the first change to a store
  // begins the batch's transaction there, which the batch commits or rolls back.
  void BeginBatch() { ++batch_depth_; }
  DWORD JoinBatch(StoreFile* store);
  DWORD EndBatch(bool commit);

 private:
  Registry() = default;

  std::recursive_mutex lock_;                     // serialises the registry calls of the process
  StoreFile machine_{StoreKind::kMachine};        // the machine's classes
  StoreFile user_{StoreKind::kUser};              // the user's classes
  bool shared_ = false;                           // one file serves both (user_)
  std::optional<KeyRef> override_;                // what HKEY_CLASSES_ROOT is mapped to
  std::unordered_set<RegistryKey*> handles_;      // open keys
  int batch_depth_ = 0;                           // WriteBatches open on this thread
  std::vector<StoreFile*> batch_stores_;          // stores where the batch's transaction is open
  std::vector<std::uint64_t> batch_generations_;  // their generations when it began
};

// How a registry call on one open key begins: the registry's lock, the handle checked
// for the rights needed and the key it stands for looked up in its stores. A parent of
// HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER takes "Software\Classes" off the front of
// *path. A read begins a read transaction on each store; a write on one store begins
// its write transaction at once, a write through the merged view in BeginWrite, once the
// caller knows which store the change goes to.
class KeyCall {
 public:
  enum Mode { kRead, kWrite };
  KeyCall(HKEY key, std::vector<std::u16string>* path, REGSAM needed, Mode mode);
  KeyCall(HKEY key, REGSAM needed, Mode mode) : KeyCall(key, nullptr, needed, mode) {}

  DWORD status() const { return status_; }
  // The parent was HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER and the path leads elsewhere
  // than to its classes, which is all this registry keeps.
  bool outside_classes() const { return outside_classes_; }
  KeyRef& ref() { return ref_; }
  // The key path names below this call's key, looked up in each of its stores.
  DWORD Find(const std::vector<std::u16string>& path, KeyRef* child);
  // Begins the write transaction on half's store and makes sure the key is there,
  // creating it (and the keys above it) when it is not. 0 or the error.
  DWORD BeginWrite(KeyRef* key, Half* half, bool create);
  sqlite3* db(const Half* half) { return half->store->db(); }
  DWORD Commit();

 private:
  // Finds each half's key again (it may have been deleted or made meanwhile).
  DWORD Refresh(KeyRef* ref, bool strict);
  DWORD Resolve(HKEY key, std::vector<std::u16string>* path, REGSAM needed);
  // The write transaction on the store (the call has one at most).
  DWORD BeginTransaction(StoreFile* store);

  std::lock_guard<std::recursive_mutex> hold_;  // the registry's lock
  Registry& registry_;                          // the process's registry
  KeyRef ref_;                                  // the key the handle stands for
  std::optional<Transaction> reads_[2];         // read transactions (machine, user)
  std::optional<Transaction> write_;            // the write transaction, once begun
  StoreFile* write_store_ = nullptr;            // the store write_ is on
  bool outside_classes_ = false;                // see outside_classes()
  DWORD status_ = 0;                            // 0, or the first failure
};

// Several registry calls of this thread as one change of each store they write: other
// processes and threads see all of it or none, and no other writer comes between. It
// holds the registry's lock (other threads of the process wait) and, from the first
// change to a store on, that store's write lock (other processes wait, up to the busy
// time-out), until it ends; it is rolled back unless committed. A batch inside another
// joins it.
class WriteBatch {
 public:
  WriteBatch();
  ~WriteBatch();
  WriteBatch(const WriteBatch&) = delete;
  WriteBatch& operator=(const WriteBatch&) = delete;

  DWORD status() const { return status_; }  // 0 when the batch began
  DWORD Commit();

 private:
  std::lock_guard<std::recursive_mutex> hold_;  // the registry's lock, held to the end
  bool ended_ = false;                          // committed
  DWORD status_;                                // 0, or why the batch could not begin
};

// Whether the key's row exists (it may have been deleted through another handle or by
// another process).
DWORD CheckKeyExists(sqlite3* db, KeyId id);

// The rights a requested access mask grants (generic rights and MAXIMUM_ALLOWED mapped).
REGSAM GrantedAccess(REGSAM requested);

// The current time as a FILETIME count (100-nanosecond units since 1601).
std::int64_t Now();

}  // namespace platform::registry
