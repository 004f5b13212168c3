// Files on Win32, named by UTF-8 paths converted to UTF-16, so that a name outside the
// ANSI code page is kept.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "utf8_win32.h"

namespace platform {
namespace {

std::string LastErrorText() {
  DWORD code = GetLastError();
  std::string text = SystemMessage(code, nullptr);
  return text.empty() ? "error " + std::to_string(code) : text;
}

// A C stream over a handle; the handle is closed on failure.
std::FILE* StreamOf(HANDLE handle, const char* mode, int flags, std::string* error) {
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (fd < 0) {
    CloseHandle(handle);
    *error = "cannot make a C stream of the file";
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, mode);
  if (file == nullptr) {
    _close(fd);
    *error = "cannot make a C stream of the file";
  }
  return file;
}

// The path an open handle's file has, without the "\\?\" prefix; empty when unknown.
std::wstring FinalPathOf(HANDLE handle) {
  wchar_t path[MAX_PATH * 4];
  DWORD chars = GetFinalPathNameByHandleW(handle, path, sizeof path / sizeof path[0], 0);
  if (chars == 0 || chars >= sizeof path / sizeof path[0]) return std::wstring();
  std::wstring result(path, chars);
  if (result.compare(0, 4, L"\\\\?\\") == 0) result.erase(0, 4);
  return result;
}

// Whether the open file is the one of that name in its folder, not one that a link at the
// name leads to. Wine shows a Unix symbolic link as the file it leads to, with no reparse
// point: only where the handle's file really is tells them apart.
bool IsFileOfName(HANDLE handle, const std::wstring& path) {
  wchar_t full[MAX_PATH * 4];
  wchar_t* name = nullptr;
  DWORD chars = GetFullPathNameW(path.c_str(), sizeof full / sizeof full[0], full, &name);
  if (chars == 0 || chars >= sizeof full / sizeof full[0] || name == nullptr || name == full) return false;
  const std::wstring leaf(name);
  const std::wstring folder(full, static_cast<std::size_t>(name - full));
  HANDLE directory = CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (directory == INVALID_HANDLE_VALUE) return false;
  std::wstring expected = FinalPathOf(directory);
  CloseHandle(directory);
  const std::wstring found = FinalPathOf(handle);
  if (expected.empty() || found.empty()) return false;
  if (expected.back() != L'\\') expected += L'\\';
  expected += leaf;
  return lstrcmpiW(found.c_str(), expected.c_str()) == 0;
}

}  // namespace

PathKind KindOfPath(const std::string& path) {
  std::wstring wide = WideFromUtf8(path);
  HANDLE handle =
      CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::kMissing;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::kDirectory : PathKind::kOther;
  }
  PathKind kind = PathKind::kOther;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info)) {
    kind =
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::kDirectory : PathKind::kRegular;
  }
  CloseHandle(handle);
  return kind;
}

std::string FinalPath(const std::string& path) {
  std::wstring wide = WideFromUtf8(path);
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return path;
  HANDLE handle =
      CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return path;
  wchar_t final_path[MAX_PATH * 4];
  DWORD chars = GetFinalPathNameByHandleW(handle, final_path, sizeof final_path / sizeof final_path[0], 0);
  CloseHandle(handle);
  if (chars == 0 || chars >= sizeof final_path / sizeof final_path[0]) return path;
  std::wstring result(final_path, chars);
  if (result.compare(0, 4, L"\\\\?\\") == 0) result.erase(0, 4);
  return Utf8FromWide(result);
}

std::FILE* CreateNewFile(const std::string& path, const std::string&, bool* name_taken, std::string* error) {
  *name_taken = false;
  // CREATE_NEW fails on any existing name, a link included. Others may read the file
  // while it grows, never write it. Permissions come from the directory's inherited
  // access rules, as for any new file.
  HANDLE handle = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    *name_taken = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
    *error = LastErrorText();
    return nullptr;
  }
  return StreamOf(handle, "wb", _O_WRONLY | _O_BINARY, error);
}

std::FILE* OpenForWriting(const std::string& path, std::string* error) {
  HANDLE handle = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = LastErrorText();
    return nullptr;
  }
  return StreamOf(handle, "wb", _O_WRONLY | _O_BINARY, error);
}

std::FILE* OpenForReading(const std::string& path, std::string* error) {
  std::FILE* file = _wfopen(WideFromUtf8(path).c_str(), L"rb");
  if (file == nullptr) *error = "cannot open the file";
  return file;
}

std::FILE* OpenKeptFile(const std::string& path, bool writable, KeptFile* found, std::uint64_t* size,
                        std::string* error) {
  *size = 0;
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than what it leads to; it is
  // then refused.
  HANDLE handle = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ | (writable ? GENERIC_WRITE : 0),
                              FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    *found =
        code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? KeptFile::kMissing : KeptFile::kFailed;
    *error = LastErrorText();
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
      info.nNumberOfLinks != 1) {
    *found =
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? KeptFile::kLink : KeptFile::kNotPlain;
    *error = "not a plain file";
    CloseHandle(handle);
    return nullptr;
  }
  if (!IsFileOfName(handle, WideFromUtf8(path))) {
    *found = KeptFile::kLink;
    *error = "a link";
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = writable ? StreamOf(handle, "r+b", _O_RDWR | _O_BINARY, error)
                             : StreamOf(handle, "rb", _O_RDONLY | _O_BINARY, error);
  if (file == nullptr) {
    *found = KeptFile::kFailed;
    return nullptr;
  }
  *found = KeptFile::kOpened;
  *size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return file;
}

bool ResizeFile(std::FILE* file, std::uint64_t size, std::string* error) {
  if (std::fflush(file) == 0 && _chsize_s(_fileno(file), static_cast<__int64>(size)) == 0) return true;
  *error = "cannot set the file's length";
  return false;
}

bool RenameOver(const std::string& from, const std::string& to, std::string* error) {
  // No copy across volumes: the partial file is beside its target, and a copy would
  // not be one step.
  if (MoveFileExW(WideFromUtf8(from).c_str(), WideFromUtf8(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0)
    return true;
  *error = LastErrorText();
  return false;
}

bool RemoveFile(const std::string& path) { return DeleteFileW(WideFromUtf8(path).c_str()) != 0; }

bool EndsWithSeparator(const std::string& path) {
  return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

bool WriteGathered(std::FILE* file, const GatherPiece* pieces, std::size_t count, std::int64_t position,
                   std::string* error) {
  // An ordinary handle has no gathered write: one unbuffered write per piece.
  if (position >= 0 && _fseeki64(file, position, SEEK_SET) != 0) {
    *error = "cannot move to byte " + std::to_string(position) + " of the output";
    return false;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (pieces[i].size == 0) continue;
    errno = 0;
    if (std::fwrite(pieces[i].data, 1, pieces[i].size, file) != pieces[i].size) {
      const int code = errno;
      *error = code != 0 ? std::strerror(code) : "the output took no more bytes";
      return false;
    }
  }
  return true;
}

}  // namespace platform
