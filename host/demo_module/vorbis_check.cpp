// The demo module's Ogg Vorbis check on libvorbisfile: the stream is opened, its first
// logical stream's header read, and every packet decoded to the end.
#include <vorbis/vorbisfile.h>

#include <cstdio>

#include "module_parts.h"
#include "platform/files.h"

bool CheckWithVorbisfile(const std::string& path, OggVorbisFacts* facts, std::string* error) {
  std::FILE* file = platform::OpenForReading(path, error);
  if (file == nullptr) {
    *error = "cannot read " + path + ": " + *error;
    return false;
  }
  OggVorbis_File stream;
  // On success the decoder owns the file and closes it in ov_clear.
  if (ov_open_callbacks(file, &stream, nullptr, 0, OV_CALLBACKS_DEFAULT) != 0) {
    std::fclose(file);
    *error = "not an Ogg Vorbis stream";
    return false;
  }
  vorbis_info* info = ov_info(&stream, -1);
  facts->channels = info != nullptr ? info->channels : 0;
  facts->rate = info != nullptr ? info->rate : 0;
  facts->seconds = ov_time_total(&stream, -1);
  char pcm[8192];
  int section = 0;
  long got;
  while ((got = ov_read(&stream, pcm, sizeof pcm, 0, 2, 1, &section)) > 0) {
  }
  ov_clear(&stream);
  if (got < 0) {
    *error = "the Ogg Vorbis stream does not decode to its end";
    return false;
  }
  return true;
}
