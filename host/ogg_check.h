// What a real Ogg Vorbis decoder makes of a file: the demo's proof that the bytes it
// fetched are a valid stream, not only equal to the sample. Built on vorbisfile where
// the build has it (Linux); elsewhere on a reader of the stream's pages and checksums
// (ogg_pages.h), which does not decode.
#pragma once

#include <string>

struct OggVorbisFacts {
  int channels = 0;    // audio channels
  long rate = 0;       // samples per second
  double seconds = 0;  // the stream's duration
};

// Decodes the whole file (or reads its pages); false with a one-line reason when it is no
// valid Ogg Vorbis stream.
bool CheckOggVorbis(const std::string& path, OggVorbisFacts* facts, std::string* error);
// What a successful check found the file to be, as the demo says it: "decodes as Ogg
// Vorbis (libvorbisfile)".
const char* OggCheckDescription();
