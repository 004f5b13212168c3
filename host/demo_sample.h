// The demo's bundled Ogg Vorbis stream (host/demo/sample.ogg), built into the program.
#pragma once

#include <cstddef>

extern const unsigned char kDemoSample[];
extern const std::size_t kDemoSampleSize;
