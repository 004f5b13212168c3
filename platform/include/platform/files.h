// Files named by UTF-8 paths on both targets (UTF-16 underneath on Windows): what a
// path names, where its links lead, creating a file that is new and ours alone, and
// replacing or removing one. What the host needs to stage an output safely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

enum class PathKind {
  kMissing,    // nothing of that name (or a link that leads nowhere)
  kRegular,    // a regular file
  kDirectory,  // a directory
  kOther,      // a device, a pipe, a socket, a console, an open descriptor (/dev/stdout):
               // written as it is, never replaced
};

// What the path names, following links.
PathKind KindOfPath(const std::string& path);

// The path that writing through this one reaches: every link along it resolved (also
// one that leads to a name not there yet). The path itself when it is no link.
std::string FinalPath(const std::string& path);

// Creates the file for writing. It must not exist: an existing file, or a link of that
// name (whatever it leads to), is never opened, and name_taken is set then. The new
// file gets the permission bits of permissions_of when that names a file (the file it
// will replace), else the usual bits for a new file. Null with the reason in error.
std::FILE* CreateNewFile(const std::string& path, const std::string& permissions_of, bool* name_taken,
                         std::string* error);
// Opens an existing file for writing as it is (for a device or a pipe): no truncation,
// no replacement; a name of an open descriptor (/dev/stdout) writes through that
// descriptor, where it stands and in its mode (appending, say). Null with the reason.
std::FILE* OpenForWriting(const std::string& path, std::string* error);
// Opens a file for reading, or null with the reason in error.
std::FILE* OpenForReading(const std::string& path, std::string* error);

// What OpenKeptFile found at a name.
enum class KeptFile {
  kOpened,    // a regular file of that one name, opened
  kMissing,   // nothing of that name
  kLink,      // a link (symbolic, or the platform's reparse point): never followed
  kNotPlain,  // a directory, a device, a pipe, or a file with other names (hard links)
  kFailed,    // it could not be opened: the reason in error
};
// Opens a file that is there already, one an earlier run left, for reading (writable:
// and writing, without truncating it) and gives its size. Only a regular file that has
// no other name is opened: a link at the name is not followed, so that nothing planted
// there leads the writes (or the reads) elsewhere. Null unless kOpened.
std::FILE* OpenKeptFile(const std::string& path, bool writable, KeptFile* found, std::uint64_t* size,
                        std::string* error);
// Cuts or extends a file opened for writing to `size` bytes. False with the reason.
bool ResizeFile(std::FILE* file, std::uint64_t size, std::string* error);

// One piece of a gathered write: size bytes at data.
struct GatherPiece {
  const void* data;  // the first byte
  std::size_t size;  // how many bytes
};

// Writes the pieces one after the other with as few system calls as the platform allows,
// bypassing the stream's own buffer (the caller keeps the stream unbuffered). position
// -1 writes where the stream stands, in order (a pipe, a device); else at that byte of
// the file, after which the stream's own position is unspecified (for a file written only
// through this function). Every byte is written or it fails: false with the reason in
// error.
bool WriteGathered(std::FILE* file, const GatherPiece* pieces, std::size_t count, std::int64_t position,
                   std::string* error);

// Moves a file onto another name in one step, replacing a file of that name. False
// with the reason in error.
bool RenameOver(const std::string& from, const std::string& to, std::string* error);
// Removes a file (not a directory); false when it could not.
bool RemoveFile(const std::string& path);
// True when the path ends with a directory separator ("out/").
bool EndsWithSeparator(const std::string& path);

}  // namespace platform
