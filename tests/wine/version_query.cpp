// version_query FILE: prints the version resource of a Windows binary, as
// GetFileVersionInfo reads it: "fixed <file version> <product version> <file type>",
// then "<name>=<value>" for the strings of its first translation. Exit 1 without one.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: version_query FILE\n");
    return 2;
  }
  DWORD ignored = 0;
  // Zero covers both a file that cannot be read and one without the resource; the printed error
  // code tells them apart.
  DWORD size = GetFileVersionInfoSizeA(argv[1], &ignored);
  if (size == 0) {
    std::fprintf(stderr, "version_query: no version resource (error %u)\n",
                 static_cast<unsigned>(GetLastError()));
    return 1;
  }
  std::vector<char> block(size);
  if (!GetFileVersionInfoA(argv[1], 0, size, block.data())) return 1;
  // VerQueryValueA hands out pointers into block, so fixed, translation and value hold only while
  // block lives, and none is freed.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length) ||
      length < sizeof *fixed)
    return 1;
  // A version is two DWORDs of two 16-bit parts, high first: MS 0x00010002 and LS 0x00030004 print
  // as 1.2.3.4.
  auto part = [](DWORD word, bool high) { return static_cast<unsigned>(high ? HIWORD(word) : LOWORD(word)); };
  std::printf("fixed %u.%u.%u.%u %u.%u.%u.%u %u\n", part(fixed->dwFileVersionMS, true),
              part(fixed->dwFileVersionMS, false), part(fixed->dwFileVersionLS, true),
              part(fixed->dwFileVersionLS, false), part(fixed->dwProductVersionMS, true),
              part(fixed->dwProductVersionMS, false), part(fixed->dwProductVersionLS, true),
              part(fixed->dwProductVersionLS, false), static_cast<unsigned>(fixed->dwFileType));
  struct Translation {
    WORD language;
    WORD code_page;
  }* translation = nullptr;
  // The value may hold several language and code page pairs; the length check ensures one whole
  // pair before the first is read.
  if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                      &length) ||
      length < sizeof *translation)
    return 1;
  char prefix[64];
  // Four hex digits each, language first, name the string table: 0x0409 and 1252 give
  // \StringFileInfo\040904e4\.
  std::snprintf(prefix, sizeof prefix, "\\StringFileInfo\\%04x%04x\\", translation->language,
                translation->code_page);
  for (const char* name : {"CompanyName", "FileDescription", "FileVersion", "InternalName", "LegalCopyright",
                           "OriginalFilename", "ProductName", "ProductVersion"}) {
    char* value = nullptr;
    // A string that is absent or has no length is skipped, and the exit code stays 0.
    if (VerQueryValueA(block.data(), (std::string(prefix) + name).c_str(), reinterpret_cast<void**>(&value),
                       &length) &&
        length > 0)
      std::printf("%s=%s\n", name, value);
  }
  return 0;
}
