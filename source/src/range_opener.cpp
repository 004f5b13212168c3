/*
 * Asks for the rest of an HTTP body by range and judges the reply. CanReopen tests whether the
 * first answer allows it, WriteHeaders ties the request to that answer's validator, and Check
 * sorts the reply into a fitting part, a refusal or a busy server.
 */
#include "source/range_opener.h"

#include "source/final_head.h"
#include "source/head_fields.h"
#include "source/wide_text.h"

namespace {

// A Content-Range, "bytes first-last/total".
bool ParseContentRange(const WCHAR* text, RangeOpener::Part* part) {
  const WCHAR* p = text;
  while (*p == ' ') ++p;
  if (!StartsWithIgnoringCase(p, WSTR("bytes"))) return false;
  p += 5;
  ULONGLONG last = 0;
  if (!ParseNumber(p, &part->first, &p) || *p++ != '-') return false;
  if (!ParseNumber(p, &last, &p) || *p++ != '/') return false;
  if (!ParseNumber(p, &part->total, &p)) return false;
  part->end = last + 1;
  // `end` is exclusive: "bytes 100-199/500" gives first 100, end 200, total 500. The largest
  // possible `last` would wrap `end` to 0, but it is below no total and fails here.
  return last >= part->first && last < part->total;
}

}  // namespace

bool RangeOpener::CanReopen(const FinalHead& head) {
  return (head.status == 200 || head.status == 206) && head.has_length && head.accepts_ranges &&
         head.validator[0] != 0;
}

bool RangeOpener::WriteHeaders(const FinalHead& head, ULONGLONG position, WCHAR* text, DWORD chars,
                               ULONGLONG end) {
  WideText lines(text, chars);
  lines.Append("Range: bytes=").Append(position).Append("-");
  // Position 100 and end 200 ask for "100-199"; an end not beyond position leaves the range open,
  // "100-".
  if (end > position) lines.Append(end - 1);
  lines.Append("\r\nIf-Range: ").Append(head.validator).Append("\r\n");
  return lines.Complete();
}

bool RangeOpener::ReadPart(const HeadFields& answer, Part* part) {
  WCHAR field[256];
  return answer.Status() == 206 && answer.Text(HTTP_QUERY_CONTENT_RANGE, field, 256) &&
         ParseContentRange(field, part);
}

RangeOpener::Answer RangeOpener::Check(const HeadFields& answer, const FinalHead& head, ULONGLONG position,
                                       Part* part) {
  DWORD status = answer.Status();
  if (status == 0 || status >= 500 || status == 408 || status == 429) return Answer::kBusy;
  // A 200 is refused too: it is how a server answers If-Range when the validator no longer
  // matches, with the whole body from byte 0.
  if (status != 206) return Answer::kRefused;
  Part range;
  // A part starting elsewhere would put its bytes at wrong offsets, and another total means
  // another body.
  if (!ReadPart(answer, &range) || range.first != position || (head.has_length && range.total != head.length))
    return Answer::kRefused;
  WCHAR field[256];
  // A 206 repeats the ETag a 200 would carry: a part that names none after an answer
  // that had one may be of another version. Otherwise it must carry the validator it
  // was asked for, where it names one.
  if (head.had_etag && !answer.Text(HTTP_QUERY_ETAG, field, 256)) return Answer::kRefused;
  if (answer.Text(head.validator_is_etag ? HTTP_QUERY_ETAG : HTTP_QUERY_LAST_MODIFIED, field, 256) &&
      !SameText(field, head.validator)) {
    return Answer::kRefused;
  }
  if (part != nullptr) *part = range;
  return Answer::kPart;
}
