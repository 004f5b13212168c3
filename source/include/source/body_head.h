// BodyHead: an answer's head that came as body bytes. Some WinINets take an interim answer
// (102 Processing, 103 Early Hints) for the final one and hand the rest of the exchange
// over as its body, final head included; some take a reply whose status line they do not
// know (an ICY server's) for "HTTP/1.0 200 OK" with no fields and hand the rest of its
// head over the same way. Such a head is found and read here.
#pragma once

#include "platform/platform.h"
#include "source/head_fields.h"

class BodyHead final : public HeadFields {
 public:
  // What the bytes at the start of a body are, so far.
  enum class Scan {
    kIncomplete,  // a head as far as they go: more bytes are needed
    kComplete,    // a whole head: lines up to and with the empty line
    kNotAHead,    // something else
  };
  // Looks at the first `count` bytes: a status line ("HTTP/1.1 200 OK") when
  // `status_line`, then header fields ("Name: value", or a folded continuation), then an
  // empty line. Lines end in CRLF or LF. On kComplete, *size is the head's length.
  static Scan Find(const BYTE* bytes, DWORD count, bool status_line, DWORD* size);

  BodyHead();
  ~BodyHead();
  BodyHead(const BodyHead&) = delete;
  BodyHead& operator=(const BodyHead&) = delete;

  // Keeps a copy of a head Find found complete (with `status_line` as it was given to
  // Find); false when there is no memory for it.
  bool Take(const BYTE* head, DWORD size, bool status_line);

  // The status code of a head with a status line; 0 without one.
  DWORD Status() const override;
  // What HttpQueryInfoW gives for `query` (an HTTP_QUERY_ number: the status line's
  // version, code and reason, or the first field of the name the number stands for),
  // without white space around it, widened as Latin-1. False, with `text` empty, when
  // the head has none or it does not fit `chars` characters with the terminator.
  bool Text(DWORD query, WCHAR* text, DWORD chars) const override;
  bool Field(const char* name, WCHAR* text, DWORD chars) const override;
  // Whether a field's name starts with `prefix` (ASCII letters compared without case).
  bool NamesFieldStartingWith(const char* prefix) const;

 private:
  // Calls `visit(name, name_length, value, value_length)` for each field in order until
  // it returns true; true when one did.
  template <typename Visit>
  bool EachField(Visit visit) const;

  BYTE* head_;        // the head's bytes, owned, or null
  DWORD size_;        // how many
  bool status_line_;  // the head starts with a status line
};
