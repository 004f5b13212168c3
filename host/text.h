// Text helpers of the host: the platform's wide strings from and to the UTF-8 strings
// the host keeps (its command line comes as UTF-8 on both targets), and the forms in
// which values are shown.
#pragma once

#include <string>

#include "platform/platform.h"

using WideString = std::basic_string<WCHAR>;

// UTF-8 as the platform's wide text.
WideString Widen(const std::string& text);
// The other way round; null gives the empty string.
std::string Narrow(const WCHAR* text);
// An HRESULT in words ("connection reset", "class not registered"); a code the system
// has no words for is shown as "error 0x80040290".
std::string ErrorText(HRESULT hr);
// 1536 -> "1.5 KiB"; below 1024 "812 B".
std::string ByteSizeText(double bytes);
// 75 -> "1:15"; 3725 -> "1:02:05".
std::string DurationText(double seconds);
// Text from a server (or the filter) as it may be printed: on one line, with nothing a
// terminal takes for a command. Control characters (C0, TAB, CR and LF among them, DEL,
// and the C1 controls U+0080 to U+009F) and bytes that are not UTF-8 become "\xHH", their
// code in hexadecimal capitals; other text, non-ASCII included, is kept.
std::string PrintableText(const std::string& text);
// At most max_chars of the text, "..." marking a cut (for echoing what the user typed).
// Characters are counted, not bytes: a cut never splits a UTF-8 sequence.
std::string Shortened(const std::string& text, size_t max_chars);
// The first max_chars characters of the text, whole: a UTF-8 sequence is never split (a
// byte that starts none counts as one character).
std::string FirstCharacters(const std::string& text, size_t max_chars);
// The characters of the text, counted as FirstCharacters counts them.
size_t CharacterCount(const std::string& text);
// Overwrites the text's characters before it is dropped (for secrets).
void WipeText(std::string* text);
