#include "source/range_opener.h"

#include "source/final_head.h"
#include "source/head_fields.h"
#include "source/wide_text.h"

namespace {

// A Content-Range, "bytes first-last/total".
bool ParseContentRange(const WCHAR* text, ULONGLONG* first, ULONGLONG* total) {
  const WCHAR* p = text;
  while (*p == ' ') ++p;
  if (!StartsWithIgnoringCase(p, WSTR("bytes"))) return false;
  p += 5;
  ULONGLONG last = 0;
  if (!ParseNumber(p, first, &p) || *p++ != '-') return false;
  if (!ParseNumber(p, &last, &p) || *p++ != '/') return false;
  if (!ParseNumber(p, total, &p)) return false;
  return last >= *first && last < *total;
}

}  // namespace

bool RangeOpener::CanReopen(const FinalHead& head) {
  return (head.status == 200 || head.status == 206) && head.has_length && head.accepts_ranges &&
         head.validator[0] != 0;
}

bool RangeOpener::WriteHeaders(const FinalHead& head, ULONGLONG position, WCHAR* text, DWORD chars) {
  WideText lines(text, chars);
  lines.Append("Range: bytes=")
      .Append(position)
      .Append("-\r\nIf-Range: ")
      .Append(head.validator)
      .Append("\r\n");
  return lines.Complete();
}

RangeOpener::Answer RangeOpener::Check(const HeadFields& answer, const FinalHead& head, ULONGLONG position,
                                       ULONGLONG* total_out) {
  DWORD status = answer.Status();
  if (status == 0 || status >= 500 || status == 408 || status == 429) return Answer::kBusy;
  if (status != 206) return Answer::kRefused;
  WCHAR field[256];
  ULONGLONG first = 0;
  ULONGLONG total = 0;
  if (!answer.Text(HTTP_QUERY_CONTENT_RANGE, field, 256) || !ParseContentRange(field, &first, &total) ||
      first != position || (head.has_length && total != head.length)) {
    return Answer::kRefused;
  }
  // A 206 repeats the ETag a 200 would carry: a part that names none after an answer
  // that had one may be of another version. Otherwise it must carry the validator it
  // was asked for, where it names one.
  if (head.had_etag && !answer.Text(HTTP_QUERY_ETAG, field, 256)) return Answer::kRefused;
  if (answer.Text(head.validator_is_etag ? HTTP_QUERY_ETAG : HTTP_QUERY_LAST_MODIFIED, field, 256) &&
      !SameText(field, head.validator)) {
    return Answer::kRefused;
  }
  if (total_out != nullptr) *total_out = total;
  return Answer::kPart;
}
