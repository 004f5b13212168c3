/*
 * Runs registry calls against two SQLite stores, the user's and the machine's, which can appear as
 * one merged view where the user's key wins. A KeyCall takes the registry's lock, has Prepare
 * settle which files are in use, resolves the handle into a KeyRef with one half per store, opens
 * transactions and then checks that the key still exists. A write to the merged view waits for
 * BeginWrite, which is told the half to change. What is not committed is rolled back by the
 * destructors. A WriteBatch keeps one outer transaction per store written, and the calls inside it
 * become savepoints.
 */
#include "registry/store.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <new>

#include "registry/text.h"
#include "registry/tree.h"

namespace platform::registry {

namespace {

// A relative XDG_DATA_HOME is ignored. Without HOME the password database gives the directory, and
// /tmp is the last resort: HOME=/home/a yields /home/a/.local/share/inetsource/registry.db.
std::string DefaultUserPath() {
  std::string base;
  const char* data_home = std::getenv("XDG_DATA_HOME");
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

// A variable that is set but empty counts as unset, so the defaults apply.
const char* Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != 0 ? value : nullptr;
}

bool Exec(sqlite3* db, const char* sql, int* rc) {
  *rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  return *rc == SQLITE_OK;
}

// After a commit: copies the write-ahead log into the file and empties it. The process
// may end without closing the store, and every process that opens it next would read
// the whole log again to index it. It does not wait: with readers or another writer in
// the way it copies what it can and leaves the rest to the next commit (the change
// itself is committed either way).
void SettleLog(sqlite3* db) {
  sqlite3_busy_timeout(db, 0);
  sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  // The connection is kept for later calls, which would fail at once on a busy store if the zero
  // timeout stayed.
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
}

// Whether "Software\Classes" begins the path (without regard to case).
bool StartsWithClasses(const std::vector<std::u16string>& path) {
  return path.size() >= 2 && Fold(path[0]) == u"SOFTWARE" && Fold(path[1]) == u"CLASSES";
}

}  // namespace

Half* KeyRef::Winner() {
  if (user.store != nullptr && user.id != kNoKey) return &user;
  if (machine.store != nullptr && machine.id != kNoKey) return &machine;
  return nullptr;
}

// The mask strips SQLite's extended code: 776 (SQLITE_READONLY_ROLLBACK) & 0xFF is 8,
// SQLITE_READONLY, so access is denied. A store still busy after its timeout takes the default
// branch.
DWORD ErrorFromSqlite(int rc) {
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

// A failed prepare is kept in error_; Bind then does nothing and Step returns that first error, so
// a caller need only check the result of Step.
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
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string may be a temporary.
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
  // The text is fetched before its length, because the fetch may convert the value and the length
  // must be that of the converted form. Passing the length keeps embedded zeros.
  auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  return text == nullptr ? std::string() : std::string(text, sqlite3_column_bytes(statement_, column));
}

// The pointer belongs to the statement and is good only until the next Step or the statement's
// end; an empty blob gives null.
const void* Statement::Blob(int column) { return sqlite3_column_blob(statement_, column); }

size_t Statement::Bytes(int column) { return static_cast<size_t>(sqlite3_column_bytes(statement_, column)); }

Transaction::Transaction(StoreFile* store, bool write) : db_(store->db()), write_(write) {
  if (write && !store->writable()) {
    status_ = ERROR_ACCESS_DENIED;
    return;
  }
  // A batch of this thread already holds the write lock (only batches leave a
  // transaction open between calls, and they hold the registry's lock meanwhile).
  nested_ = sqlite3_get_autocommit(db_) == 0;
  int rc;
  // BEGIN IMMEDIATE takes the write lock now, so what the call reads cannot be changed by another
  // process before it writes. Plain BEGIN lets other writers go on.
  if (!Exec(db_, nested_ ? "SAVEPOINT registry_call" : write ? "BEGIN IMMEDIATE" : "BEGIN", &rc)) {
    status_ = ErrorFromSqlite(rc);
    return;
  }
  open_ = true;
}

Transaction::~Transaction() {
  if (!open_) return;
  if (nested_) {
    // ROLLBACK TO undoes the changes but leaves the savepoint in place; RELEASE removes it, and
    // the batch's own transaction goes on.
    sqlite3_exec(db_, "ROLLBACK TO registry_call; RELEASE registry_call", nullptr, nullptr, nullptr);
  } else {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

DWORD Transaction::Commit() {
  if (!open_) return ERROR_SUCCESS;
  int rc;
  // The destructor rolls back what failed to commit.
  if (!Exec(db_, nested_ ? "RELEASE registry_call" : "COMMIT", &rc)) return ErrorFromSqlite(rc);
  open_ = false;
  // Inside a batch nothing has reached the log for good yet, so EndBatch settles it after the
  // outer COMMIT.
  if (!nested_ && write_) SettleLog(db_);
  return ERROR_SUCCESS;
}

Registry& Registry::Instance() {
  // Never destroyed: registry calls may come from other libraries' destructors.
  static Registry* registry = new Registry();
  return *registry;
}

// Runs at the start of every KeyCall and WriteBatch, so the paths follow the environment as it is
// then. Naming only the user's file makes it serve as both stores, as do two equal paths; the
// machine store is then not prepared at all.
DWORD Registry::Prepare() {
  const char* user_named = Variable(PLATFORM_REGISTRY_ENV);
  const char* machine_named = Variable(PLATFORM_MACHINE_REGISTRY_ENV);
  std::string user_path = user_named != nullptr ? user_named : DefaultUserPath();
  std::string machine_path = machine_named != nullptr ? machine_named : PLATFORM_MACHINE_REGISTRY_PATH;
  shared_ = (user_named != nullptr && machine_named == nullptr) || user_path == machine_path;
  DWORD error = user_.Prepare(user_path, false);
  if (error != ERROR_SUCCESS || shared_) return error;
  return machine_.Prepare(machine_path, false);
}

DWORD Registry::PrepareForWrite(StoreFile* store) {
  if (store->writable()) return ERROR_SUCCESS;
  std::string path = store->path();  // as Prepare found it for this call
  return store->Prepare(path, true);
}

KeyRef Registry::MergedRoot() {
  KeyRef root;
  root.user = Half{user(), user()->generation(), kRootId};
  if (!shared_) root.machine = Half{&machine_, machine_.generation(), kRootId};
  return root;
}

// The store's own kind picks the half, not the root that was asked for, so that the half sits in
// the slot where Resolve looks for that store.
KeyRef Registry::StoreRoot(StoreFile* store) {
  KeyRef root;
  Half half{store, store->generation(), kRootId};
  if (store->kind() == StoreKind::kMachine) {
    root.machine = half;
  } else {
    root.user = half;
  }
  return root;
}

void Registry::SetClassesOverride(const KeyRef* target) {
  if (target == nullptr) {
    override_.reset();
  } else {
    // A copy is kept, so the mapping outlives the handle it was made from.
    override_ = *target;
  }
}

// Copying the path and growing the set can both throw; the catch frees the record and returns
// null, so no exception leaves through the registry functions and no half-made handle stays
// behind.
HKEY Registry::AddHandle(const KeyRef& ref, REGSAM access) {
  auto* key = new (std::nothrow) RegistryKey{kKeyMagic, KeyRef(), access};
  if (key == nullptr) return nullptr;
  try {
    key->ref = ref;
    handles_.insert(key);
  } catch (const std::bad_alloc&) {
    delete key;
    return nullptr;
  }
  return key;
}

// The handle is looked up by its pointer value before it is dereferenced, so a closed or invented
// one is refused without touching its memory.
bool Registry::RemoveHandle(HKEY key) {
  auto found = handles_.find(key);
  if (found == handles_.end()) return false;
  handles_.erase(found);
  key->magic = 0;
  delete key;
  return true;
}

RegistryKey* Registry::Find(HKEY key) {
  auto found = handles_.find(key);
  return found == handles_.end() ? nullptr : *found;
}

// The first write to a store within a batch opens the transaction that EndBatch finishes; later
// writes find the store listed. The generation is stored beside it at the same index, so that
// EndBatch can tell whether the file was replaced.
DWORD Registry::JoinBatch(StoreFile* store) {
  if (batch_depth_ == 0) return ERROR_SUCCESS;
  for (StoreFile* joined : batch_stores_) {
    if (joined == store) return ERROR_SUCCESS;
  }
  if (!store->writable()) return ERROR_ACCESS_DENIED;
  int rc;
  if (!Exec(store->db(), "BEGIN IMMEDIATE", &rc)) return ErrorFromSqlite(rc);
  batch_stores_.push_back(store);
  batch_generations_.push_back(store->generation());
  return ERROR_SUCCESS;
}

// Only the call that brings the depth to 0 acts, and an inner batch's commit flag is not
// consulted. Stores commit one after another in the order they joined: if the first commits and
// the second fails, the first keeps its changes and the second's error is returned.
DWORD Registry::EndBatch(bool commit) {
  if (--batch_depth_ > 0) return ERROR_SUCCESS;  // the outer batch ends it
  DWORD result = ERROR_SUCCESS;
  for (size_t i = 0; i < batch_stores_.size(); ++i) {
    StoreFile* store = batch_stores_[i];
    // A store closed meanwhile (its file was replaced) took its transaction with it.
    if (store->db() == nullptr || store->generation() != batch_generations_[i]) continue;
    int rc = SQLITE_OK;
    if (commit && result == ERROR_SUCCESS && Exec(store->db(), "COMMIT", &rc)) {
      SettleLog(store->db());
      continue;
    }
    if (commit && result == ERROR_SUCCESS) result = ErrorFromSqlite(rc);
    // Reached when the batch is abandoned, when an earlier store failed, and when this COMMIT
    // failed and may have left its transaction open.
    sqlite3_exec(store->db(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  batch_stores_.clear();
  batch_generations_.clear();
  return result;
}

// The lock is held for the object's whole life. A read opens a transaction on each store before
// Refresh, so the check and the later queries see the same state. A write to the merged view has
// no transaction yet, which is why BeginWrite checks the key again.
KeyCall::KeyCall(HKEY key, std::vector<std::u16string>* path, REGSAM needed, Mode mode)
    : hold_(Registry::Instance().lock()), registry_(Registry::Instance()) {
  status_ = registry_.Prepare();
  if (status_ == ERROR_SUCCESS) status_ = Resolve(key, path, needed);
  if (status_ != ERROR_SUCCESS) return;
  Half* halves[2] = {&ref_.machine, &ref_.user};
  if (mode == kRead) {
    for (int i = 0; i < 2 && status_ == ERROR_SUCCESS; ++i) {
      if (halves[i]->store == nullptr) continue;
      reads_[i].emplace(halves[i]->store, false);
      status_ = reads_[i]->status();
    }
  } else if (!ref_.merged()) {
    // One store: the change goes there, and everything the call looks at is seen under
    // its write lock.
    status_ = BeginTransaction(ref_.machine.store != nullptr ? ref_.machine.store : ref_.user.store);
  }
  if (status_ == ERROR_SUCCESS) status_ = Refresh(&ref_, true);
}

DWORD KeyCall::BeginTransaction(StoreFile* store) {
  // A call writes to one store only: asking again for the same one is harmless, another is
  // refused.
  if (write_) return write_store_ == store ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
  DWORD error = registry_.PrepareForWrite(store);
  // JoinBatch refuses a store that is not writable, so PrepareForWrite comes first. The batch's
  // transaction must be open before the Transaction below is made, which then nests as a
  // savepoint.
  if (error == ERROR_SUCCESS) error = registry_.JoinBatch(store);
  if (error != ERROR_SUCCESS) return error;
  write_.emplace(store, true);
  write_store_ = store;
  return write_->status();
}

DWORD KeyCall::Resolve(HKEY key, std::vector<std::u16string>* path, REGSAM needed) {
  if (key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER) {
    if (path == nullptr || !StartsWithClasses(*path)) {
      outside_classes_ = true;
      return path == nullptr ? ERROR_INVALID_HANDLE : ERROR_FILE_NOT_FOUND;
    }
    // The caller's path is shortened in place: Software\Classes\.txt under HKEY_CURRENT_USER
    // becomes .txt, looked up from the root of the user's store.
    path->erase(path->begin(), path->begin() + 2);
    ref_ = registry_.StoreRoot(key == HKEY_LOCAL_MACHINE ? registry_.machine() : registry_.user());
    return ERROR_SUCCESS;
  }
  const KeyRef* found = nullptr;
  if (key == HKEY_CLASSES_ROOT) {
    found = registry_.ClassesOverride();
    if (found == nullptr) {
      ref_ = registry_.MergedRoot();
      return ERROR_SUCCESS;
    }
  } else {
    RegistryKey* record = registry_.Find(key);
    if (record == nullptr || record->magic != kKeyMagic) return ERROR_INVALID_HANDLE;
    // Every needed right must have been granted at opening. The predefined roots carry no access
    // mask and skip this test.
    if ((record->access & needed) != needed) return ERROR_ACCESS_DENIED;
    found = &record->ref;
  }
  // A handle made in a file that is no longer the one in use is stale.
  StoreFile* now[2] = {registry_.shared() ? nullptr : registry_.machine(), registry_.user()};
  const Half* halves[2] = {&found->machine, &found->user};
  for (int i = 0; i < 2; ++i) {
    const Half& half = *halves[i];
    if (half.store == nullptr) continue;
    if (half.store != now[i] || half.generation != half.store->generation()) return ERROR_INVALID_HANDLE;
  }
  ref_ = *found;
  return ERROR_SUCCESS;
}

// Brings stored ids up to date. In the merged view a half without a key is looked up again by its
// full path: if the user's key 12 was deleted and made anew as 20, the half moves to 20. A
// reference to one store fails with ERROR_KEY_DELETED instead.
DWORD KeyCall::Refresh(KeyRef* ref, bool strict) {
  Half* halves[2] = {&ref->machine, &ref->user};
  bool found = false;
  for (Half* half : halves) {
    if (half->store == nullptr) continue;
    sqlite3* db = half->store->db();
    if (half->id != kNoKey) {
      DWORD error = CheckKeyExists(db, half->id);
      if (error == ERROR_SUCCESS) {
        found = true;
        continue;
      }
      // A key of one store is gone with its row; in the merged view another key of the
      // same path may stand in.
      if (error != ERROR_KEY_DELETED || !ref->merged()) return error;
      half->id = kNoKey;
    }
    if (ref->merged()) {
      KeyId id = kRootId;
      DWORD error = FindPath(db, kRootId, ref->path, &id);
      if (error == ERROR_SUCCESS) {
        half->id = id;
        found = true;
      } else if (error != ERROR_FILE_NOT_FOUND) {
        return error;
      }
    }
  }
  return found || !strict ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// Each half descends from its own id, and a store lacking the parent is skipped. The child's full
// path is filled in even when nothing is found, since BeginWrite creates the key from it.
DWORD KeyCall::Find(const std::vector<std::u16string>& path, KeyRef* child) {
  *child = ref_;
  child->path.insert(child->path.end(), path.begin(), path.end());
  Half* halves[2] = {&child->machine, &child->user};
  for (Half* half : halves) {
    if (half->store == nullptr || half->id == kNoKey) continue;
    KeyId id = kNoKey;
    DWORD error = FindPath(half->store->db(), half->id, path, &id);
    if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND) return error;
    half->id = error == ERROR_SUCCESS ? id : kNoKey;
  }
  return child->Winner() != nullptr ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

DWORD KeyCall::BeginWrite(KeyRef* key, Half* half, bool create) {
  DWORD error = BeginTransaction(half->store);
  if (error != ERROR_SUCCESS) return error;
  sqlite3* db = half->store->db();
  if (half->id != kNoKey) {
    error = CheckKeyExists(db, half->id);
    // Returns success for a key that is still there and passes on a failed query; only a deleted
    // key that may be created goes further.
    if (error != ERROR_KEY_DELETED || !create) return error;
  }
  if (!create) return ERROR_KEY_DELETED;
  // Creation starts at the store's root because the parent may exist only in the other store.
  return CreatePath(db, kRootId, key->path, &half->id);
}

DWORD KeyCall::Commit() {
  // The write alone decides the result; the read transactions changed nothing and are merely
  // ended.
  DWORD error = write_ ? write_->Commit() : ERROR_SUCCESS;
  for (auto& read : reads_) {
    if (read) read->Commit();
  }
  return error;
}

// Holding the lock keeps other threads out until the batch is destroyed; it is recursive, so this
// thread's own calls still get in. The batch is counted only if Prepare succeeded, and the
// destructor tests the same status to keep the depth balanced.
WriteBatch::WriteBatch() : hold_(Registry::Instance().lock()) {
  Registry& registry = Registry::Instance();
  status_ = registry.Prepare();
  if (status_ == ERROR_SUCCESS) registry.BeginBatch();
}

WriteBatch::~WriteBatch() {
  if (status_ == ERROR_SUCCESS && !ended_) Registry::Instance().EndBatch(false);
}

DWORD WriteBatch::Commit() {
  if (status_ != ERROR_SUCCESS) return status_;
  if (ended_) return ERROR_SUCCESS;
  // Set before EndBatch, so that the destructor does not end the batch a second time when the
  // commit fails.
  ended_ = true;
  return Registry::Instance().EndBatch(true);
}

DWORD CheckKeyExists(sqlite3* db, KeyId id) {
  // The root counts as present without a query.
  if (id == kRootId) return ERROR_SUCCESS;
  Statement query(db, "SELECT 1 FROM keys WHERE id = ?");
  int rc = query.Bind(1, id).Step();
  if (rc == SQLITE_ROW) return ERROR_SUCCESS;
  return rc == SQLITE_DONE ? ERROR_KEY_DELETED : ErrorFromSqlite(rc);
}

// Generic rights become registry rights and bits outside KEY_ALL_ACCESS are dropped: generic read
// with KEY_SET_VALUE grants KEY_READ | KEY_SET_VALUE. MAXIMUM_ALLOWED grants everything.
REGSAM GrantedAccess(REGSAM requested) {
  constexpr REGSAM kGenericRead = 0x80000000u, kGenericWrite = 0x40000000u, kGenericAll = 0x10000000u;
  if ((requested & (MAXIMUM_ALLOWED | kGenericAll)) != 0) return KEY_ALL_ACCESS;
  REGSAM granted = requested & KEY_ALL_ACCESS;
  if ((requested & kGenericRead) != 0) granted |= KEY_READ;
  if ((requested & kGenericWrite) != 0) granted |= KEY_WRITE;
  return granted;
}

// Counts 100-ns units from 1601, as FILETIME does: one second after the Unix epoch is
// 116444736000000000 + 10000000.
std::int64_t Now() {
  constexpr std::int64_t kUnixEpochAsFiletime = 116444736000000000LL;
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return kUnixEpochAsFiletime +
         std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() / 100;
}

}  // namespace platform::registry
