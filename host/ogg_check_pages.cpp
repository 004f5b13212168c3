// CheckOggVorbis where the build has no decoder: the stream's pages and checksums are
// read (ogg_pages.h), the audio is not decoded.
#include <cstdio>
#include <vector>

#include "ogg_check.h"
#include "ogg_pages.h"
#include "platform/files.h"

bool CheckOggVorbis(const std::string& path, OggVorbisFacts* facts, std::string* error) {
  std::FILE* file = platform::OpenForReading(path, error);
  if (file == nullptr) return false;
  std::vector<unsigned char> bytes;
  unsigned char buffer[8192];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  const bool read = !std::ferror(file);
  std::fclose(file);
  if (!read) {
    *error = "cannot read " + path;
    return false;
  }
  return ReadOggVorbisPages(bytes.data(), bytes.size(), facts, error);
}

const char* OggCheckDescription() {
  return "is a whole Ogg Vorbis stream (pages and checksums read, not decoded)";
}
