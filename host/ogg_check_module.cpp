// CheckOggVorbis through the demo module's decoder.
#include "demo_module.h"
#include "ogg_check.h"

bool CheckOggVorbis(const std::string& path, OggVorbisFacts* facts, std::string* error) {
  // DemoModule gets the caller's error string too, so a missing module and a failed check report
  // through the same place.
  const DemoModuleCalls* module = DemoModule(error);
  if (module == nullptr) return false;
  return module->check_ogg_vorbis(path, facts, error);
}

const char* OggCheckDescription() { return "decodes as Ogg Vorbis (libvorbisfile)"; }
