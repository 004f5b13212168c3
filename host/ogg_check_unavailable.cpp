// CheckOggVorbis where the build has no Ogg Vorbis decoder.
#include "ogg_check.h"

bool CheckOggVorbis(const std::string&, OggVorbisFacts*, std::string* error) {
  *error = "no Ogg Vorbis decoder in this build";
  return false;
}
