// One SQLite file of the registry: the machine's classes or one user's. It is opened on
// first use and looked at again on every registry call: when the path it is given
// changes, or the file was deleted or replaced, it closes the old one and opens the new
// one, and its generation changes, so that keys opened in the old file stop being valid.
// A file that does not exist is made only when something is written to it; until then
// it reads as an empty store (so that reading leaves nothing behind, in a home folder
// or in the machine's state folder).
//
// The user's file (folders 0700) is kept in WAL mode, so that several processes of the
// user read while one writes. The machine's file is written by root and read by every
// user, who may not write its folder (folders 0755, file 0644): it keeps a rollback
// journal, since WAL needs a shared-memory file that a reader may have to create. Its
// readers take SQLite's shared lock on the file, its writer the exclusive lock while it
// commits; each waits for the other up to the busy time-out, and a reader sees the
// state before a commit or after it, never a part of one.
#pragma once

#include <sqlite3.h>

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/registry.h"

namespace platform::registry {

enum class StoreKind { kMachine, kUser };

// How long a call waits for another process's write, in milliseconds.
constexpr int kBusyTimeoutMs = 10000;

class StoreFile {
 public:
  explicit StoreFile(StoreKind kind) : kind_(kind) {}
  StoreFile(const StoreFile&) = delete;
  StoreFile& operator=(const StoreFile&) = delete;

  // Opens the file at path unless it is open already; a file that does not exist is
  // created only when create is set. 0 or the error.
  DWORD Prepare(const std::string& path, bool create);

  StoreKind kind() const { return kind_; }
  sqlite3* db() { return db_; }
  std::uint64_t generation() const { return generation_; }
  // Whether changes may be written (the file is open for writing and exists).
  bool writable() const { return db_ != nullptr && !placeholder_ && !read_only_; }
  const std::string& path() const { return path_; }

 private:
  DWORD Open(const std::string& path, bool create);
  // An empty store in memory for a file that does not exist yet.
  DWORD OpenPlaceholder(const std::string& path);
  void Close();

  const StoreKind kind_;          // whose classes the file holds
  sqlite3* db_ = nullptr;         // the open database, or null
  std::string path_;              // the file db_ was opened for
  bool placeholder_ = false;      // db_ stands in, empty, for a file that does not exist
  bool read_only_ = false;        // db_ cannot write: opened for reading, or refused writes
  bool reading_only_ = false;     // db_ was opened for reading alone: a write reopens it
  pid_t pid_ = 0;                 // the process that opened db_
  dev_t device_ = 0;              // the file db_ was opened on (0 for URIs), so that
  ino_t inode_ = 0;               //   a file deleted or replaced meanwhile is noticed
  std::uint64_t generation_ = 1;  // changes whenever another file is opened
};

}  // namespace platform::registry
