/*
 * Reads an HTTP answer's status and header fields through WinINet into buffers the caller owns. A
 * failed query gives status 0, or false with an empty string.
 */
#include "source/response_fields.h"
#include "source/head_fields.h"

bool QueryText(HINTERNET request, DWORD field, WCHAR* text, DWORD chars) {
  // WinINet takes this size in bytes: 256 characters are passed as 512.
  DWORD bytes = chars * sizeof(WCHAR);
  if (!HttpQueryInfoW(request, field, text, &bytes, nullptr)) {
    text[0] = 0;
    return false;
  }
  return true;
}

DWORD QueryStatus(HINTERNET request) {
  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
    return 0;
  return status;
}

DWORD RequestFields::Status() const { return QueryStatus(request_); }

bool RequestFields::Text(DWORD query, WCHAR* text, DWORD chars) const {
  return QueryText(request_, query, text, chars);
}

bool RequestFields::Field(const char* name, WCHAR* text, DWORD chars) const {
  // HTTP_QUERY_CUSTOM reads the name from the buffer the value then replaces.
  DWORD length = 0;
  // The bound leaves room for the terminator. A name that does not fit is refused below, as a cut
  // one would ask for another field.
  while (name[length] != 0 && length + 1 < chars) {
    text[length] = static_cast<WCHAR>(static_cast<unsigned char>(name[length]));
    ++length;
  }
  if (chars == 0 || name[length] != 0) {
    if (chars > 0) text[0] = 0;
    return false;
  }
  text[length] = 0;
  return QueryText(request_, HTTP_QUERY_CUSTOM, text, chars);
}
