#include "source/icy_metadata.h"

#include <cstring>

namespace {

bool IsNameChar(BYTE c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether a value may end at `at` (just after its closing "';"): the block's end, its
// padding, or the next "Name='".
bool EndsValue(const BYTE* block, DWORD size, DWORD at) {
  while (at < size && (block[at] == ' ' || block[at] == '\r' || block[at] == '\n')) ++at;
  if (at >= size || block[at] == 0) return true;
  DWORD name = at;
  while (at < size && IsNameChar(block[at])) ++at;
  return at > name && at + 1 < size && block[at] == '=' && block[at + 1] == '\'';
}

}  // namespace

bool FindIcyField(const BYTE* block, DWORD size, const char* name, const BYTE** value, DWORD* length) {
  const DWORD name_length = static_cast<DWORD>(std::strlen(name));
  for (DWORD at = 0; at + name_length + 2 <= size; ++at) {
    // A field's name starts the block or follows the end of another.
    if (at > 0 && block[at - 1] != ';' && block[at - 1] != ' ') continue;
    if (std::memcmp(block + at, name, name_length) != 0 || block[at + name_length] != '=' ||
        block[at + name_length + 1] != '\'') {
      continue;
    }
    const DWORD start = at + name_length + 2;
    DWORD end = start;
    DWORD last_quote = size;  // a value whose "';" never comes runs to its last quote
    for (; end < size && block[end] != 0; ++end) {
      if (block[end] != '\'') continue;
      last_quote = end;
      if (end + 1 < size && block[end + 1] == ';' && EndsValue(block, size, end + 2)) break;
    }
    if (end >= size || block[end] != '\'') {
      if (last_quote == size) return false;
      end = last_quote;
    }
    *value = block + start;
    *length = end - start;
    return true;
  }
  return false;
}
