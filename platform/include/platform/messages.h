// Error codes in words: an HRESULT (WinINet, registry, COM and media codes among them)
// as the system describes it. On Windows from the system's message tables (WinINet's
// own for its codes, else the words of platform/internet_error_words.h); on Linux from
// tables of ours, that one among them.
#pragma once

#include <string>

#include "platform/types.h"

namespace platform {

// One line of words, without a final full stop; empty when the code is unknown.
std::string ErrorMessage(HRESULT hr);

}  // namespace platform
