// FinalHead: what the filter keeps of a successful final answer's head: its status, how
// its body is framed and how long it is, and what asking for the rest of it with a Range
// request needs. Read once, when the final answer is in, and fixed from then on.
#pragma once

#include "platform/platform.h"

class HeadFields;

struct FinalHead {
  // The longest icy-metaint taken.
  static constexpr ULONGLONG kMaxMetadataInterval = 16 * 1024 * 1024;

  // Reads a success answer's head. `in_body`: the head came as body bytes (BodyHead),
  // where no client can have made anything up.
  static FinalHead Read(const HeadFields& head, bool in_body);
  // What a host that kept a validator knows of the resource before asking it again: that
  // validator alone (a strong ETag, which a part must repeat, or a Last-Modified date),
  // no length.
  static FinalHead Kept(const WCHAR* validator);

  DWORD status = 0;                // the answer's status, 2xx
  bool coded = false;              // a Transfer-Encoding frames the body; a length then says nothing
  bool has_length = false;         // a Content-Length gave the body's length
  ULONGLONG length = 0;            // its value
  bool accepts_ranges = false;     // Accept-Ranges names "bytes"
  WCHAR validator[256] = {};       // strong ETag, else Last-Modified, for If-Range; empty: none
  bool validator_is_etag = false;  // validator is an ETag (a part must carry the same)
  bool had_etag = false;           // the head named an ETag, weak or strong (a part must too)
  DWORD metaint = 0;               // icy-metaint: audio bytes between metadata blocks; 0: none
  // Some WinINets take a reply whose status line they do not know (an ICY server's) for
  // "HTTP/1.0 200 OK" with no fields and hand the rest of its head over as body bytes.
  // Such a head is told by what it lacks, not by its raw text, which one of them builds in
  // time that grows with the square of the fields' number.
  bool names_nothing = false;   // the client's head names no length, type or transfer coding
  bool may_be_made_up = false;  // and is "HTTP/1.0 200 OK"
};
