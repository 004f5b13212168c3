// The subtype a byte stream's pin offers, so that the graph's Render finds the parser that
// takes it: the runtime's parsers are registered by subtype, and the Wave parser, the
// MPEG-I splitter and the AVI splitter refuse a stream that does not name theirs. Decided
// from the first bytes of the body, and from the server's Content-Type where the bytes
// cannot say (an MP3 behind an ID3 tag longer than the bytes at hand).
//
// What the runtime's parsers take from a pull pin, measured under Wine 8.0: the Wave
// parser MEDIASUBTYPE_WAVE only (not AU, not AIFF); the MPEG-I splitter
// MEDIASUBTYPE_MPEG1Audio (not MPEG1Video, not MPEG1System); the AVI splitter
// MEDIASUBTYPE_Avi; the GStreamer splitter any subtype, GUID_NULL included, and it finds
// the format from the bytes itself. So a format no parser is registered for (Ogg, FLAC,
// an MPEG-2 program stream, anything not recognised) is offered as GUID_NULL, which
// leaves the choice to that splitter, and a recognised one with the subtype the runtime
// documents for it.
#pragma once

#include "platform/platform.h"

// How many first bytes SubtypeOf looks at, at most: with this many (or the whole body
// when it is shorter) every rule below decides from the bytes alone, but an ID3 tag that
// runs past them.
inline constexpr DWORD kSubtypeSniffBytes = 4096;

// The subtype of a stream that starts with first[0..count), the server's Content-Type
// being content_type (null when it sent none; parameters after ';' are passed over):
// - "RIFF" with "WAVE", "AVI " or "CDXA": MEDIASUBTYPE_WAVE, _Avi, _MPEG1VideoCD;
// - ".snd": _AU; "FORM" with "AIFF" or "AIFC": _AIFF;
// - an MPEG-1 pack header: _MPEG1System; an MPEG video sequence header: _MPEG1Video;
// - an MPEG audio frame (layer I, II or III of MPEG-1, 2 or 2.5; confirmed by the next
//   frame's header when the bytes reach it), at the start or after an ID3v2 tag and its
//   padding: _MPEG1Audio;
// - an ID3v2 tag that runs past the bytes, or one followed by no frame, with a content
//   type of MPEG audio ("audio/mpeg", "audio/mp3", ...): _MPEG1Audio;
// - no signature at all and a content type of MPEG audio: _MPEG1Audio;
// - anything else (Ogg, FLAC, unknown): GUID_NULL.
// Reads no byte at or past count; a pure function.
GUID SubtypeOf(const BYTE* first, DWORD count, const WCHAR* content_type);
