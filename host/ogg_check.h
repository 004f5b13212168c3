// What a real Ogg Vorbis decoder makes of a file: the demo's proof that the bytes it
// fetched are a valid stream, not only equal to the sample. Built on vorbisfile where
// the build has it; elsewhere it says that no decoder is available.
#pragma once

#include <string>

struct OggVorbisFacts {
  int channels = 0;    // audio channels
  long rate = 0;       // samples per second
  double seconds = 0;  // the stream's duration
};

// Decodes the whole file; false with a one-line reason when it is no valid Ogg Vorbis
// stream (or no decoder is available).
bool CheckOggVorbis(const std::string& path, OggVorbisFacts* facts, std::string* error);
