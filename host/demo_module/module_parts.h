// The demo module's two parts, behind its table of calls (module_entry.cpp).
#pragma once

#include <string>

#include "demo_module.h"

// A libmicrohttpd server, not yet started; null when out of memory.
DemoModuleServer* CreateMhdServer();
// CheckOggVorbis (ogg_check.h) on libvorbisfile.
bool CheckWithVorbisfile(const std::string& path, OggVorbisFacts* facts, std::string* error);
