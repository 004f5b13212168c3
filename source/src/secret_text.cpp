/*
 * Keeps its own heap copy of a text and overwrites it with zeros before freeing it.
 */
#include "source/secret_text.h"

#include <new>

bool SecretText::Set(const WCHAR* text) {
  Clear();
  if (text == nullptr) return true;
  int chars = lstrlenW(text) + 1;
  text_ = new (std::nothrow) WCHAR[chars];
  if (text_ == nullptr) return false;
  lstrcpynW(text_, text, chars);
  return true;
}

void SecretText::Clear() {
  if (text_ == nullptr) return;
  WipeText(text_);
  delete[] text_;
  text_ = nullptr;
}

void WipeText(WCHAR* text) {
  // volatile keeps the compiler from dropping writes to memory about to be freed.
  for (volatile WCHAR* p = text; *p != 0; ++p) *p = 0;
}
