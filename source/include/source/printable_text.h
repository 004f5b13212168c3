// Text that came from a server (a reason phrase, a content type), made fit to show:
// whatever a host does with the texts the filter hands out, it prints them on one line
// and nothing in them is taken by a terminal for a command (clearing the screen, a new
// window title, a cursor moved back over the line).
#pragma once

#include <cstddef>

#include "platform/platform.h"
#include "source/wide_text.h"

// The most characters one character of the text becomes.
constexpr std::size_t kPrintableCharsPerChar = 4;

// Appends `text` with each control character written as "\xHH", its code in hexadecimal
// capitals: C0 (ESC, BEL, BS, TAB, CR and LF among them), DEL, and the C1 controls
// U+0080 to U+009F. Every other character, non-ASCII text included, is kept as it is.
void AppendPrintable(const WCHAR* text, WideText* out);
