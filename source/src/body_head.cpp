/*
 * Recognises and reads an HTTP head held as raw bytes. Find checks the bytes line by line and says
 * whether they are a whole head, the start of one or none, so it can be asked again once more
 * bytes are there. Take copies a head found that way, and the readers walk that copy on each call.
 * They index into the status line unchecked, relying on what Find and Take have checked.
 */
#include "source/body_head.h"

#include <cstring>
#include <new>

namespace {

// The letters, digits and marks HTTP allows in a field name. A zero byte is refused, since the
// loop stops at the terminator.
bool IsTokenCharacter(BYTE c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  for (const char* p = "!#$%&'*+-.^_`|~"; *p != 0; ++p) {
    if (c == static_cast<BYTE>(*p)) return true;
  }
  return false;
}

bool IsDigit(BYTE c) { return c >= '0' && c <= '9'; }

BYTE AsciiLower(BYTE c) { return c >= 'A' && c <= 'Z' ? static_cast<BYTE>(c - 'A' + 'a') : c; }

// How far a line goes toward being what it must be.
enum class Fits { kYes, kSoFar, kNo };

// "HTTP/d.d ddd", then the end or a space and a reason.
Fits StatusLine(const BYTE* line, DWORD length, bool complete) {
  // Each 'd' stands for a digit and the rest must match exactly, case included: "HTTP/1.1 200"
  // fits, "http/1.1 200" fails at its first byte.
  const char kShape[] = "HTTP/d.d ddd";
  DWORD shape = sizeof(kShape) - 1;
  for (DWORD i = 0; i < length && i < shape; ++i) {
    bool fits = kShape[i] == 'd' ? IsDigit(line[i]) : line[i] == static_cast<BYTE>(kShape[i]);
    if (!fits) return Fits::kNo;
  }
  // A prefix such as "HTTP/1." may still grow into a status line, but not once its LF has come.
  if (length < shape) return complete ? Fits::kNo : Fits::kSoFar;
  if (length > shape && line[shape] != ' ') return Fits::kNo;
  for (DWORD i = shape; i < length; ++i) {
    if ((line[i] < 0x20 && line[i] != '\t') || line[i] == 0x7F) return Fits::kNo;
  }
  return complete ? Fits::kYes : Fits::kSoFar;
}

// "Name: value" (no white space before the colon), or a folded continuation of the
// field before when `after_field`.
Fits FieldLine(const BYTE* line, DWORD length, bool complete, bool after_field) {
  DWORD i = 0;
  if (length > 0 && (line[0] == ' ' || line[0] == '\t')) {
    if (!after_field) return Fits::kNo;
  } else {
    while (i < length && IsTokenCharacter(line[i])) ++i;
    // No colon yet: the name may go on in bytes still to come, unless the line has ended.
    if (i == length) return complete ? Fits::kNo : Fits::kSoFar;
    if (i == 0 || line[i] != ':') return Fits::kNo;
  }
  for (; i < length; ++i) {
    if ((line[i] < 0x20 && line[i] != '\t') || line[i] == 0x7F) return Fits::kNo;
  }
  return complete ? Fits::kYes : Fits::kSoFar;
}

// The field name an HTTP_QUERY_ number stands for, or null.
const char* FieldName(DWORD query) {
  switch (query) {
    case HTTP_QUERY_CONTENT_TYPE:
      return "content-type";
    case HTTP_QUERY_CONTENT_LENGTH:
      return "content-length";
    case HTTP_QUERY_LAST_MODIFIED:
      return "last-modified";
    case HTTP_QUERY_LOCATION:
      return "location";
    case HTTP_QUERY_ACCEPT_RANGES:
      return "accept-ranges";
    case HTTP_QUERY_CONTENT_RANGE:
      return "content-range";
    case HTTP_QUERY_ETAG:
      return "etag";
    case HTTP_QUERY_TRANSFER_ENCODING:
      return "transfer-encoding";
    default:
      return nullptr;
  }
}

// The bytes, trimmed of white space at both ends, as a terminated wide text.
bool Widen(const BYTE* bytes, DWORD length, WCHAR* text, DWORD chars) {
  while (length > 0 && (bytes[0] == ' ' || bytes[0] == '\t')) {
    ++bytes;
    --length;
  }
  while (length > 0 && (bytes[length - 1] == ' ' || bytes[length - 1] == '\t')) --length;
  if (chars == 0) return false;
  text[0] = 0;
  // The terminator needs a place too, so 3 digits take 4 characters. A value that does not fit
  // leaves an empty text, not a cut one.
  if (length >= chars) return false;
  // Each byte becomes the character of the same value; UTF-8 is not decoded.
  for (DWORD i = 0; i < length; ++i) text[i] = static_cast<WCHAR>(bytes[i]);
  text[length] = 0;
  return true;
}

// The length of the line at `line` without its CR, within `length` bytes up to its LF.
DWORD WithoutCr(const BYTE* line, DWORD length) {
  return length > 0 && line[length - 1] == '\r' ? length - 1 : length;
}

}  // namespace

BodyHead::Scan BodyHead::Find(const BYTE* bytes, DWORD count, bool status_line, DWORD* size) {
  bool first = true;
  bool after_field = false;
  for (DWORD start = 0; start <= count;) {
    const BYTE* line = bytes + start;
    // At start == count the line is empty and incomplete, which gives kIncomplete: the blank line
    // has not come.
    const BYTE* lf =
        start < count ? static_cast<const BYTE*>(std::memchr(line, '\n', count - start)) : nullptr;
    bool complete = lf != nullptr;
    DWORD length = complete ? static_cast<DWORD>(lf - line) : count - start;
    // A CR only before the LF: a line check refuses one anywhere else.
    if (complete || (length > 0 && line[length - 1] == '\r')) length = WithoutCr(line, length);
    // The blank line ends the head and counts into *size. Where a status line is due it goes on to
    // StatusLine, which refuses it; without one, a lone CRLF is a complete head of size 2.
    if (complete && length == 0 && !(first && status_line)) {
      *size = static_cast<DWORD>(lf - bytes) + 1;
      return Scan::kComplete;
    }
    Fits fits = first && status_line ? StatusLine(line, length, complete)
                                     : FieldLine(line, length, complete, after_field);
    if (fits == Fits::kNo) return Scan::kNotAHead;
    if (!complete) return Scan::kIncomplete;
    // A field line may be folded, a status line may not, so a continuation right after it is
    // refused.
    after_field = !(first && status_line);
    first = false;
    start = static_cast<DWORD>(lf - bytes) + 1;
  }
  return Scan::kIncomplete;
}

BodyHead::BodyHead() : head_(nullptr), size_(0), status_line_(false) {}

BodyHead::~BodyHead() { delete[] head_; }

bool BodyHead::Take(const BYTE* head, DWORD size, bool status_line) {
  // The copy is made before the old head is freed, so a failed allocation leaves the object as it
  // was.
  auto* copy = new (std::nothrow) BYTE[size > 0 ? size : 1];
  if (copy == nullptr) return false;
  if (size > 0) std::memcpy(copy, head, size);
  delete[] head_;
  head_ = copy;
  size_ = size;
  // "HTTP/1.1 200" at least, as Find checks it.
  status_line_ = status_line && size >= 12;
  return true;
}

DWORD BodyHead::Status() const {
  // "HTTP/1.1 200": the code's digits are the 10th to the 12th byte.
  if (!status_line_) return 0;
  return static_cast<DWORD>((head_[9] - '0') * 100 + (head_[10] - '0') * 10 + (head_[11] - '0'));
}

// Calls visit(name, name length, value, value length) field by field until it returns true, and
// returns whether it did. The pointers reach into head_, and neither text is terminated.
template <typename Visit>
bool BodyHead::EachField(Visit visit) const {
  DWORD start = 0;
  if (status_line_) {
    while (start < size_ && head_[start] != '\n') ++start;
    ++start;
  }
  while (start < size_) {
    const BYTE* line = head_ + start;
    const BYTE* lf = static_cast<const BYTE*>(std::memchr(line, '\n', size_ - start));
    DWORD length = WithoutCr(line, lf != nullptr ? static_cast<DWORD>(lf - line) : size_ - start);
    if (length == 0) break;
    const BYTE* colon = static_cast<const BYTE*>(std::memchr(line, ':', length));
    // A folded continuation is passed over, so a visitor gets the first line of its field's value.
    if (line[0] != ' ' && line[0] != '\t' && colon != nullptr) {
      // For "ETag: x" the name is 4 long and the value 2, its leading space included; Widen trims
      // that.
      DWORD name = static_cast<DWORD>(colon - line);
      if (visit(line, name, colon + 1, length - name - 1)) return true;
    }
    start += (lf != nullptr ? static_cast<DWORD>(lf - line) : length) + 1;
  }
  return false;
}

bool BodyHead::Text(DWORD query, WCHAR* text, DWORD chars) const {
  if (chars > 0) text[0] = 0;
  if (query == HTTP_QUERY_VERSION || query == HTTP_QUERY_STATUS_CODE || query == HTTP_QUERY_STATUS_TEXT) {
    if (!status_line_) return false;
    const BYTE* end = static_cast<const BYTE*>(std::memchr(head_, '\n', size_));
    DWORD length = WithoutCr(head_, end != nullptr ? static_cast<DWORD>(end - head_) : size_);
    if (query == HTTP_QUERY_VERSION) return Widen(head_, 8, text, chars);
    if (query == HTTP_QUERY_STATUS_CODE) return Widen(head_ + 9, 3, text, chars);
    // In "HTTP/1.1 200 OK" the reason starts at byte 13, after the space. With no reason the
    // result is false and the text empty.
    return length > 13 && Widen(head_ + 13, length - 13, text, chars);
  }
  const char* wanted = FieldName(query);
  if (wanted == nullptr) return false;
  return Field(wanted, text, chars);
}

bool BodyHead::Field(const char* wanted, WCHAR* text, DWORD chars) const {
  if (chars > 0) text[0] = 0;
  DWORD wanted_length = static_cast<DWORD>(std::strlen(wanted));
  bool found = false;
  // The first field of that name decides: a repeat is not looked at, even when the first value
  // does not fit.
  EachField([&](const BYTE* name, DWORD name_length, const BYTE* value, DWORD value_length) {
    if (name_length != wanted_length) return false;
    for (DWORD i = 0; i < name_length; ++i) {
      if (AsciiLower(name[i]) != AsciiLower(static_cast<BYTE>(wanted[i]))) return false;
    }
    found = Widen(value, value_length, text, chars);
    return true;
  });
  return found;
}

bool BodyHead::NamesFieldStartingWith(const char* prefix) const {
  DWORD prefix_length = static_cast<DWORD>(std::strlen(prefix));
  return EachField([&](const BYTE* name, DWORD name_length, const BYTE*, DWORD) {
    if (name_length < prefix_length) return false;
    for (DWORD i = 0; i < prefix_length; ++i) {
      if (AsciiLower(name[i]) != AsciiLower(static_cast<BYTE>(prefix[i]))) return false;
    }
    return true;
  });
}
