// SecretText: an owned copy of a credential (a user name or a password) that is wiped
// before its memory is given back, so that it does not linger in freed memory. And the
// wipe itself, for a secret in a buffer of the caller's.
#pragma once

#include "platform/platform.h"

class SecretText {
 public:
  SecretText() = default;
  ~SecretText() { Clear(); }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;

  // Replaces the text with a copy of `text` (null: none); false when no copy could be
  // made, and the text is then none.
  bool Set(const WCHAR* text);
  // Wipes and frees the text.
  void Clear();
  // The text, or null when there is none.
  const WCHAR* Get() const { return text_; }

 private:
  WCHAR* text_ = nullptr;  // owned, or null
};

// Overwrites a terminated text with zeros, in a way the compiler does not leave out.
void WipeText(WCHAR* text);
