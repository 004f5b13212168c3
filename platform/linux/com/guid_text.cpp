// The text form of GUIDs: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
#include "platform/com.h"

namespace {

constexpr int kGuidChars = 39;  // 38 characters and the terminator

// Writes exactly the given number of digits, highest first, and moves the caller's pointer past
// them. Value 0x1F with 4 digits uses the shifts 12, 8, 4 and 0 and gives 001F.
void PutHex(LPOLESTR& out, unsigned long long value, int digits) {
  static const char hex[] = "0123456789ABCDEF";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    *out++ = static_cast<OLECHAR>(hex[(value >> shift) & 0xF]);
}

int HexValue(OLECHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// Each digit moves the earlier ones up by four bits: "1F" gives 1, then 0x1F. The terminator is
// not a hex digit, so a string that ends early fails here and is not read past its end.
bool ReadHex(LPCOLESTR& in, int digits, unsigned long long* value) {
  *value = 0;
  for (int i = 0; i < digits; ++i) {
    int v = HexValue(*in);
    if (v < 0) return false;
    *value = (*value << 4) | static_cast<unsigned>(v);
    ++in;
  }
  return true;
}

}  // namespace

int StringFromGUID2(REFGUID guid, LPOLESTR text, int max_chars) {
  if (text == nullptr || max_chars < kGuidChars) return 0;
  LPOLESTR out = text;
  *out++ = u'{';
  PutHex(out, guid.Data1, 8);
  *out++ = u'-';
  PutHex(out, guid.Data2, 4);
  *out++ = u'-';
  PutHex(out, guid.Data3, 4);
  *out++ = u'-';
  // The first two bytes of Data4 form the fourth group and the other six the last, in array order.
  PutHex(out, guid.Data4[0], 2);
  PutHex(out, guid.Data4[1], 2);
  *out++ = u'-';
  for (int i = 2; i < 8; ++i) PutHex(out, guid.Data4[i], 2);
  *out++ = u'}';
  *out = 0;
  return kGuidChars;
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
  constexpr HRESULT CO_E_CLASSSTRING = MAKE_HRESULT_CODE(0x800401F3u);
  if (text == nullptr || clsid == nullptr) return E_INVALIDARG;
  // Filled step by step and copied to the caller only at the end, so a malformed string leaves
  // *clsid unchanged.
  CLSID result{};
  unsigned long long v;
  LPCOLESTR in = text;
  if (*in++ != u'{') return CO_E_CLASSSTRING;
  if (!ReadHex(in, 8, &v) || *in++ != u'-') return CO_E_CLASSSTRING;
  result.Data1 = static_cast<std::uint32_t>(v);
  if (!ReadHex(in, 4, &v) || *in++ != u'-') return CO_E_CLASSSTRING;
  result.Data2 = static_cast<std::uint16_t>(v);
  if (!ReadHex(in, 4, &v) || *in++ != u'-') return CO_E_CLASSSTRING;
  result.Data3 = static_cast<std::uint16_t>(v);
  for (int i = 0; i < 8; ++i) {
    if (i == 2 && *in++ != u'-') return CO_E_CLASSSTRING;
    if (!ReadHex(in, 2, &v)) return CO_E_CLASSSTRING;
    result.Data4[i] = static_cast<std::uint8_t>(v);
  }
  // Text after the closing brace is refused as well. If the brace is missing, the second test is
  // skipped, so nothing beyond the terminator is read.
  if (*in++ != u'}' || *in != 0) return CO_E_CLASSSTRING;
  *clsid = result;
  return S_OK;
}
