// Files on Linux: paths are bytes (UTF-8 by convention), links resolved by hand so that
// one leading to a name not there yet is followed too, and one that names a descriptor
// already open (/dev/stdout) is recognised.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files.h"

namespace platform {
namespace {

// More links than this along one path is a loop (as the kernel's own limit).
constexpr int kMaxLinks = 40;

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash + 1);
}

// The descriptor that the path names through its links ("/dev/stdout", "/proc/self/fd/1",
// "/dev/fd/3"), or -1. Such a path is an output the program already holds open (perhaps
// in append mode): it is written through the descriptor, never replaced.
int DescriptorNamed(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    if (current == "/dev/stdin") return 0;
    if (current == "/dev/stdout") return 1;
    if (current == "/dev/stderr") return 2;
    for (const char* prefix : {"/proc/self/fd/", "/dev/fd/"}) {
      const std::string start = prefix;
      if (current.size() > start.size() && current.compare(0, start.size(), start) == 0 &&
          current.find_first_not_of("0123456789", start.size()) == std::string::npos) {
        return std::atoi(current.c_str() + start.size());
      }
    }
    struct stat status {};
    if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return -1;
    char target[4096];
    ssize_t length = readlink(current.c_str(), target, sizeof target - 1);
    if (length <= 0) return -1;
    std::string next(target, static_cast<size_t>(length));
    current = next[0] == '/' ? next : DirectoryOf(current) + next;
  }
  return -1;
}

std::FILE* WrapDescriptor(int fd, std::string* error) {
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    *error = std::strerror(errno);
    close(fd);
  }
  return file;
}

}  // namespace

PathKind KindOfPath(const std::string& path) {
  if (DescriptorNamed(path) >= 0) return PathKind::kOther;
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return PathKind::kMissing;
  if (S_ISREG(status.st_mode)) return PathKind::kRegular;
  if (S_ISDIR(status.st_mode)) return PathKind::kDirectory;
  return PathKind::kOther;
}

std::string FinalPath(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    struct stat status {};
    if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
    char target[4096];
    ssize_t length = readlink(current.c_str(), target, sizeof target - 1);
    if (length <= 0) return current;
    std::string next(target, static_cast<size_t>(length));
    current = next[0] == '/' ? next : DirectoryOf(current) + next;
  }
  return current;
}

std::FILE* CreateNewFile(const std::string& path, const std::string& permissions_of, bool* name_taken,
                         std::string* error) {
  *name_taken = false;
  struct stat model {};
  const bool has_model = !permissions_of.empty() && stat(permissions_of.c_str(), &model) == 0;
  // O_EXCL with O_CREAT fails on any existing name, a link included, and follows none.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, has_model ? 0600 : 0666);
  if (fd < 0) {
    *name_taken = errno == EEXIST;
    *error = std::strerror(errno);
    return nullptr;
  }
  // The bits of the file it replaces, exactly (the umask applied to the creation only).
  if (has_model && fchmod(fd, model.st_mode & 07777) != 0) {
    *error = std::strerror(errno);
    close(fd);
    unlink(path.c_str());
    return nullptr;
  }
  return WrapDescriptor(fd, error);
}

std::FILE* OpenForWriting(const std::string& path, std::string* error) {
  const int held = DescriptorNamed(path);
  int fd = held >= 0 ? fcntl(held, F_DUPFD_CLOEXEC, 0) : open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    return nullptr;
  }
  return WrapDescriptor(fd, error);
}

std::FILE* OpenForReading(const std::string& path, std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) *error = std::strerror(errno);
  return file;
}

std::FILE* OpenKeptFile(const std::string& path, bool writable, KeptFile* found, std::uint64_t* size,
                        std::string* error) {
  *size = 0;
  // O_NOFOLLOW fails with ELOOP on a link at the name; O_NONBLOCK keeps a pipe planted
  // there from holding the open.
  int fd = open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *found = errno == ENOENT ? KeptFile::kMissing : errno == ELOOP ? KeptFile::kLink : KeptFile::kFailed;
    *error = std::strerror(errno);
    return nullptr;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1) {
    *found = KeptFile::kNotPlain;
    *error = "not a plain file";
    close(fd);
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    *found = KeptFile::kFailed;
    *error = std::strerror(errno);
    close(fd);
    return nullptr;
  }
  std::FILE* file = fdopen(fd, writable ? "r+b" : "rb");
  if (file == nullptr) {
    *found = KeptFile::kFailed;
    *error = std::strerror(errno);
    close(fd);
    return nullptr;
  }
  *found = KeptFile::kOpened;
  *size = static_cast<std::uint64_t>(status.st_size);
  return file;
}

bool ResizeFile(std::FILE* file, std::uint64_t size, std::string* error) {
  if (std::fflush(file) == 0 && ftruncate(fileno(file), static_cast<off_t>(size)) == 0) return true;
  *error = std::strerror(errno);
  return false;
}

bool WriteGathered(std::FILE* file, const GatherPiece* pieces, std::size_t count, std::int64_t position,
                   std::string* error) {
  const int fd = fileno(file);
  if (fd < 0) {
    *error = "the output has no file descriptor";
    return false;
  }
  // The pieces go in windows of this many vectors; a partial write moves the window on.
  constexpr std::size_t kWindow = std::min<std::size_t>(256, IOV_MAX);
  iovec vectors[kWindow];
  std::size_t next = 0;    // the first piece not yet in a window
  std::size_t filled = 0;  // vectors in the window
  std::size_t first = 0;   // the first vector in the window not yet written whole
  for (;;) {
    if (first == filled) {
      if (next == count) return true;
      filled = 0;
      first = 0;
      for (; next < count && filled < kWindow; ++next) {
        if (pieces[next].size == 0) continue;
        vectors[filled].iov_base = const_cast<void*>(pieces[next].data);
        vectors[filled].iov_len = pieces[next].size;
        ++filled;
      }
      continue;
    }
    const int vector_count = static_cast<int>(filled - first);
    ssize_t written = position < 0 ? writev(fd, vectors + first, vector_count)
                                   : pwritev(fd, vectors + first, vector_count, static_cast<off_t>(position));
    if (written < 0) {
      if (errno == EINTR) continue;
      *error = std::strerror(errno);
      return false;
    }
    if (written == 0) {
      *error = "the output took no bytes";
      return false;
    }
    if (position >= 0) position += written;
    auto left = static_cast<std::size_t>(written);
    while (left > 0 && left >= vectors[first].iov_len) left -= vectors[first++].iov_len;
    if (left > 0) {
      vectors[first].iov_base = static_cast<char*>(vectors[first].iov_base) + left;
      vectors[first].iov_len -= left;
    }
  }
}

bool RenameOver(const std::string& from, const std::string& to, std::string* error) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  *error = std::strerror(errno);
  return false;
}

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool EndsWithSeparator(const std::string& path) { return !path.empty() && path.back() == '/'; }

}  // namespace platform
