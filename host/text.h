// Text helpers of the host: the platform's wide strings from and to the narrow strings
// of the command line and the console, and the forms in which values are shown.
#pragma once

#include <string>

#include "platform/platform.h"

using WideString = std::basic_string<WCHAR>;

// Narrow text (the system's code page: UTF-8 on Linux) as the platform's wide text.
WideString Widen(const std::string& text);
// The other way round; null gives the empty string.
std::string Narrow(const WCHAR* text);
// "0x80004005".
std::string HresultText(HRESULT hr);
// The URL with the password of its user information, if any, shown as "***".
std::string UrlForDisplay(const std::string& url);
// 1536 -> "1.5 KiB"; below 1024 "812 B".
std::string ByteSizeText(double bytes);
// Overwrites the text's characters before it is dropped (for secrets).
void WipeText(std::string* text);
