// Reads an Ogg Vorbis stream's structure without decoding it: each page's capture
// pattern, version, checksum and sequence number, the Vorbis identification header in
// the first page, and the last page's granule position. Where the build has no decoder
// (Windows), this is the demo's proof that the fetched bytes are the whole, intact stream.
#pragma once

#include <cstddef>
#include <string>

#include "ogg_check.h"

// True with the channels, rate and duration when the bytes are exactly one whole Ogg
// Vorbis stream (a first page that begins it, a last page that ends it, pages in
// sequence, every checksum right); false with a one-line reason ("page 3: its checksum
// does not match").
bool ReadOggVorbisPages(const unsigned char* data, size_t size, OggVorbisFacts* facts, std::string* error);
