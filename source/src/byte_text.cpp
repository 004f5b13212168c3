/*
 * Turns bytes of unknown encoding into wide text. One pass checks whether the text up to the first
 * zero byte is UTF-8 throughout; a second appends it, decoded if so, else with each byte as the
 * character of the same value. A single bad sequence thus switches the whole text, never a part.
 */
#include "source/byte_text.h"

namespace {

// The length of the UTF-8 sequence at `bytes`, or 0 when it is not one (overlong forms,
// surrogates and code points past U+10FFFF included).
DWORD Utf8Length(const BYTE* bytes, DWORD size, DWORD* code_point) {
  BYTE lead = bytes[0];
  DWORD length = lead < 0x80             ? 1
                 : (lead & 0xE0) == 0xC0 ? 2
                 : (lead & 0xF0) == 0xE0 ? 3
                 : (lead & 0xF8) == 0xF0 ? 4
                                         : 0;
  if (length == 0 || length > size) return 0;
  // Keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
  DWORD value = length == 1 ? lead : lead & (0x7F >> length);
  for (DWORD i = 1; i < length; ++i) {
    if ((bytes[i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (bytes[i] & 0x3F);
  }
  // Indexed by length: C0 80 gives 0, below 0x80, and is refused as overlong.
  static const DWORD kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code_point = value;
  return length;
}

DWORD TextLength(const BYTE* bytes, DWORD size) {
  DWORD length = 0;
  while (length < size && bytes[length] != 0) ++length;
  return length;
}

}  // namespace

void AppendBytesAsText(const BYTE* bytes, DWORD size, WideText* out) {
  size = TextLength(bytes, size);
  bool utf8 = true;
  for (DWORD at = 0; at < size && utf8;) {
    DWORD code_point = 0;
    DWORD length = Utf8Length(bytes + at, size - at, &code_point);
    utf8 = length != 0;
    at += length;
  }
  for (DWORD at = 0; at < size;) {
    DWORD code_point = bytes[at];
    DWORD length = utf8 ? Utf8Length(bytes + at, size - at, &code_point) : 1;
    at += length;
    if (code_point >= 0x10000) {
      // U+1F600 leaves 0xF600, which gives the pair D83D DE00.
      code_point -= 0x10000;
      const WCHAR pair[] = {static_cast<WCHAR>(0xD800 + (code_point >> 10)),
                            static_cast<WCHAR>(0xDC00 + (code_point & 0x3FF))};
      out->Append(pair, 2);
    } else {
      const WCHAR c = static_cast<WCHAR>(code_point);
      out->Append(&c, 1);
    }
  }
}
