// The two rules the stream pin applies to the first non-empty buffer of a run: how many
// bytes at the start of the stream form the container's leading header, and which
// content type the stream's signature names. Pure functions; they only ever look at the
// bytes actually read, so a buffer too short for a signature, or for a byte a rule
// reads, matches nothing.
#pragma once

#include "platform/platform.h"

// The content types the sniffer names.
inline constexpr const WCHAR* kContentTypeOgg = WSTR("audio/ogg");
inline constexpr const WCHAR* kContentTypeFlac = WSTR("audio/flac");

// The length of the leading header of a stream that starts with buffer[0..bytes_read).
// content_type is the filter's current content type, or null when it has none:
// - none: an Ogg page's header length (one less than the first page's length when all
//   its segment-table entries but the last are 255), else 0;
// - "audio/mpeg" (any case): an ID3 tag's size + 10 for a buffer starting "ID3", else 0;
// - "audio/x-ms-wma", "audio/x-ms-asf", "video/x-ms-wmv": the little-endian 32-bit value
//   at offset 16 (the low half of the ASF header object's size);
// - anything else: 0.
LONG HeaderLengthOf(const BYTE* buffer, DWORD bytes_read, const WCHAR* content_type);

// The content type named by the buffer's signature: kContentTypeOgg for "OggS",
// kContentTypeFlac for "fLaC", else null. The result is a static string.
const WCHAR* SniffContentType(const BYTE* buffer, DWORD bytes_read);
