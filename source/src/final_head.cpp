/*
 * Gathers from a response's head the facts later decisions rest on, such as length, range support,
 * validator and metadata interval. Read asks the head field by field into one reused buffer, so
 * each value must be parsed or copied before the next query. Kept builds the same kind of facts
 * from a stored validator alone.
 */
#include "source/final_head.h"

#include "source/head_fields.h"
#include "source/wide_text.h"

namespace {

// "bytes" among the comma-separated units of Accept-Ranges.
bool NamesBytes(const WCHAR* units) {
  const WCHAR* p = units;
  while (*p != 0) {
    while (*p == ' ' || *p == ',') ++p;
    WCHAR unit[16];
    int length = 0;
    while (*p != 0 && *p != ',' && *p != ' ') {
      // A longer unit is cut to 15 characters, which cannot make it equal "bytes".
      if (length < 15) unit[length++] = *p;
      ++p;
    }
    unit[length] = 0;
    if (SameTextIgnoringCase(unit, WSTR("bytes"))) return true;
  }
  return false;
}

}  // namespace

FinalHead FinalHead::Read(const HeadFields& head, bool in_body) {
  FinalHead facts;
  facts.status = head.Status();
  WCHAR field[256];
  facts.coded = head.Text(HTTP_QUERY_TRANSFER_ENCODING, field, 256);
  const bool names_length = head.Text(HTTP_QUERY_CONTENT_LENGTH, field, 256);
  ULONGLONG length = 0;
  const WCHAR* end = nullptr;
  // A transfer coding overrides Content-Length, which then does not count the body's bytes.
  if (!facts.coded && names_length && ParseNumber(field, &length, &end)) {
    facts.length = length;
    facts.has_length = true;
  }
  if (head.Text(HTTP_QUERY_ACCEPT_RANGES, field, 256)) facts.accepts_ranges = NamesBytes(field);
  // If-Range takes a strong validator only: a weak ETag gives way to Last-Modified.
  facts.had_etag = head.Text(HTTP_QUERY_ETAG, field, 256);
  if (facts.had_etag && field[0] == '"') {
    lstrcpynW(facts.validator, field, 256);
    facts.validator_is_etag = true;
  } else if (head.Text(HTTP_QUERY_LAST_MODIFIED, field, 256)) {
    lstrcpynW(facts.validator, field, 256);
  }
  // An interval past a few MiB is no radio's: it is taken for none rather than trusted.
  ULONGLONG interval = 0;
  if (head.Field("icy-metaint", field, 256) && ParseNumber(field, &interval, &end) && interval > 0 &&
      interval <= kMaxMetadataInterval) {
    facts.metaint = static_cast<DWORD>(interval);
  }
  WCHAR version[16];
  WCHAR words[16];
  // names_length tells that the field came, even if its number did not parse.
  facts.names_nothing =
      !in_body && !facts.coded && !names_length && !head.Text(HTTP_QUERY_CONTENT_TYPE, field, 256);
  facts.may_be_made_up = facts.names_nothing && facts.status == 200 &&
                         head.Text(HTTP_QUERY_VERSION, version, 16) && SameText(version, WSTR("HTTP/1.0")) &&
                         head.Text(HTTP_QUERY_STATUS_TEXT, words, 16) && SameText(words, WSTR("OK"));
  return facts;
}

FinalHead FinalHead::Kept(const WCHAR* validator) {
  FinalHead facts;
  lstrcpynW(facts.validator, validator, 256);
  // An entity tag taken by Read starts with a quote and a Last-Modified date does not, so the
  // first character tells which kind was kept.
  facts.validator_is_etag = validator[0] == '"';
  facts.had_etag = facts.validator_is_etag;
  return facts;
}
