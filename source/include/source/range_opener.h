// RangeOpener: what reopening a resource at a byte position asks and accepts. The request
// carries "Range: bytes=P-" and "If-Range" with the validator of the version first served;
// only an answer that is exactly the rest of that version is read on: a 206 whose
// Content-Range starts at P and has the same total, carrying the same validator. A whole
// new answer (200), another version or another range would corrupt a stream spliced from
// it. HttpResponse reopens with it when a body breaks off, at a position it is asked
// to read from, and for a first request that a host asks to start at a position with a
// validator it kept (the head is then made of that validator alone, without a length).
#pragma once

#include "platform/platform.h"

class HeadFields;
struct FinalHead;

class RangeOpener {
 public:
  // What a reopened request's answer is.
  enum class Answer {
    kPart,     // the rest asked for, of the same version
    kBusy,     // the server is there but busy or failing for now: worth another attempt
    kRefused,  // anything else: the rest cannot be had
  };

  // Whether a resource with this head can be reopened at a position: a length (without
  // one the end of a body cannot be told from a break), ranges, and a validator (without
  // one the rest could belong to another version).
  static bool CanReopen(const FinalHead& head);
  // What a 206's Content-Range names: the bytes [first, end) of a body of `total` bytes.
  struct Part {
    ULONGLONG first = 0;
    ULONGLONG end = 0;
    ULONGLONG total = 0;
  };

  // The request's extra header lines for the bytes from `position` on, up to `end` (0: to
  // the body's end), into `text` of `chars` characters; false when they do not fit.
  static bool WriteHeaders(const FinalHead& head, ULONGLONG position, WCHAR* text, DWORD chars,
                           ULONGLONG end = 0);
  // Checks the answer to such a request; *part gets what a kPart holds (it may end
  // before or after the end asked for: the server's ranges are its own). A head without a
  // length takes the part's total as it comes.
  static Answer Check(const HeadFields& answer, const FinalHead& head, ULONGLONG position,
                      Part* part = nullptr);
  // The Content-Range of a 206 answer; false when it names no single range of a known total.
  static bool ReadPart(const HeadFields& answer, Part* part);
};
