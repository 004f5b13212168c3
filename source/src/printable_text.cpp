/*
 * Copies text into a WideText, writing control characters as \x and two hex digits: a tab becomes
 * \x09. Two digits suffice, as none exceeds 0x9F.
 */
#include "source/printable_text.h"

namespace {

bool IsControl(WCHAR c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

void AppendPrintable(const WCHAR* text, WideText* out) {
  static const char kHex[] = "0123456789ABCDEF";
  for (; *text != 0; ++text) {
    if (!IsControl(*text)) {
      out->Append(text, 1);
      continue;
    }
    const WCHAR escaped[] = {'\\', 'x', static_cast<WCHAR>(kHex[*text >> 4]),
                             static_cast<WCHAR>(kHex[*text & 0xF]), 0};
    out->Append(escaped);
  }
}
