// What the running process holds, read from /proc: its threads, its open file
// descriptors and its resident memory. For checks that a filter gives back all it took.
#pragma once

#include <dirent.h>

#include <cstddef>
#include <cstdio>

namespace test_support {

// Entries of a /proc directory, without "." and "..".
inline int ProcEntries(const char* path) {
  DIR* dir = opendir(path);
  if (dir == nullptr) return -1;
  int count = 0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count;
}

// Threads of this process.
inline int ThreadCount() { return ProcEntries("/proc/self/task"); }

// Open file descriptors of this process (the one the count itself opens excluded).
inline int OpenFdCount() { return ProcEntries("/proc/self/fd") - 1; }

// Resident memory of this process in KiB, or 0 if it cannot be read.
inline std::size_t ResidentKiB() {
  std::FILE* file = std::fopen("/proc/self/statm", "r");
  if (file == nullptr) return 0;
  unsigned long size = 0;
  unsigned long resident = 0;
  int got = std::fscanf(file, "%lu %lu", &size, &resident);
  std::fclose(file);
  return got == 2 ? resident * 4 : 0;
}

}  // namespace test_support
