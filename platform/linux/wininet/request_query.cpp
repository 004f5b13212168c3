// HttpQueryInfoW: the final response's status, fields and head, as text or a number.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "wininet/request.h"
#include "wininet/wide_text.h"

namespace wininet {

namespace {

// The field each level asks for; null for a level that is not a plain field.
const char* FieldName(DWORD query) {
  switch (query) {
    case HTTP_QUERY_CONTENT_TYPE:
      return "Content-Type";
    case HTTP_QUERY_CONTENT_LENGTH:
      return "Content-Length";
    case HTTP_QUERY_LAST_MODIFIED:
      return "Last-Modified";
    case HTTP_QUERY_LOCATION:
      return "Location";
    case HTTP_QUERY_ACCEPT_RANGES:
      return "Accept-Ranges";
    case HTTP_QUERY_CONTENT_RANGE:
      return "Content-Range";
    case HTTP_QUERY_ETAG:
      return "ETag";
    case HTTP_QUERY_TRANSFER_ENCODING:
      return "Transfer-Encoding";
    default:
      return nullptr;
  }
}

// Decimal digits alone, up to a DWORD; false for anything else (a length past 32 bits
// included: ask for it as text).
bool ParseDword(const std::string& text, DWORD* number) {
  // strtoull would skip leading blanks and take a sign, turning "-1" into a huge number, so the
  // first character must already be a digit.
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  // strtoull sets errno on overflow but does not reset it on success, so an older ERANGE would
  // fail a good number.
  errno = 0;
  unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  // "4294967295" passes and "4294967296" does not; "12a" fails because the parse stops at the 'a'.
  if (*end != '\0' || errno == ERANGE || value > std::numeric_limits<DWORD>::max()) return false;
  *number = static_cast<DWORD>(value);
  return true;
}

}  // namespace

BOOL Request::QueryInfo(DWORD level, void* buffer, DWORD* buffer_length, DWORD* index) {
  if (buffer_length == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The low 16 bits choose what is asked for and the high 16 how it is returned. A modifier other
  // than the number flag is refused, not ignored.
  const DWORD query = level & 0xFFFF;
  const DWORD modifiers = level & 0xFFFF0000u;
  if ((modifiers & ~HTTP_QUERY_FLAG_NUMBER) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const bool as_number = (modifiers & HTTP_QUERY_FLAG_NUMBER) != 0;
  // A custom field is named in the caller's buffer, where its value then goes.
  std::string custom_name;
  if (query == HTTP_QUERY_CUSTOM) {
    if (buffer == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // The name's length comes from the caller's byte count, so *buffer_length must describe the
    // name on entry, even if the value needs less room.
    custom_name = ToUtf8(static_cast<LPCWSTR>(buffer), *buffer_length / sizeof(WCHAR));
    if (custom_name.empty()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  }
  std::string value;
  DWORD error = ERROR_SUCCESS;
  // The lambda reports through error and value, since its own returns only leave the lambda. The
  // last-error code is set after Final has returned.
  const bool final = head_.Final([&](const ResponseHead& head) {
    // Without an index the first match is meant, and repeated fields cannot be stepped through.
    const unsigned which = index == nullptr ? 0 : *index;
    const std::string* field = nullptr;
    if (query == HTTP_QUERY_CUSTOM) {
      field = head.Field(custom_name, which);
    } else if (const char* name = FieldName(query)) {
      field = head.Field(name, which);
    } else if (query == HTTP_QUERY_STATUS_CODE || query == HTTP_QUERY_STATUS_TEXT ||
               query == HTTP_QUERY_VERSION || query == HTTP_QUERY_RAW_HEADERS_CRLF) {
      if (query == HTTP_QUERY_RAW_HEADERS_CRLF && as_number) {
        error = ERROR_INVALID_PARAMETER;
        return;
      }
      // One of each: a later index finds none.
      if (which == 0) {
        value = query == HTTP_QUERY_STATUS_CODE   ? std::to_string(head.status())
                : query == HTTP_QUERY_STATUS_TEXT ? head.reason()
                : query == HTTP_QUERY_VERSION     ? head.version()
                                                  : head.RawText();
        field = &value;
      }
    } else {
      error = ERROR_INVALID_PARAMETER;
      return;
    }
    if (field == nullptr) {
      error = ERROR_HTTP_HEADER_NOT_FOUND;
      return;
    }
    // field may point into the head, so its text is copied before the callback ends. A status
    // value is in value already.
    if (field != &value) value = *field;
  });
  // With no final head, this error replaces whatever the lambda left.
  if (!final) error = ERROR_INTERNET_INCORRECT_HANDLE_STATE;
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  if (as_number) {
    DWORD number = 0;
    if (!ParseDword(value, &number)) {
      SetLastError(ERROR_HTTP_INVALID_HEADER);
      return FALSE;
    }
    // The size needed is reported even for a null buffer, so a caller can ask for it first and
    // call again.
    if (buffer == nullptr || *buffer_length < sizeof(DWORD)) {
      *buffer_length = sizeof(DWORD);
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    std::memcpy(buffer, &number, sizeof(number));
    *buffer_length = sizeof(DWORD);
  } else {
    DWORD error = WriteWideText(value, buffer, buffer_length);
    if (error != ERROR_SUCCESS) {
      SetLastError(error);
      return FALSE;
    }
  }
  // Only a success moves the index on. With two fields of one name, calls from 0 return both and
  // leave 2, and the third fails with ERROR_HTTP_HEADER_NOT_FOUND. A call that failed for lack of
  // room can be repeated for the same field.
  if (index != nullptr) ++*index;
  return TRUE;
}

}  // namespace wininet
