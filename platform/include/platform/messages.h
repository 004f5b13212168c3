// Error codes in words: an HRESULT (WinINet, registry, COM and media codes among them)
// as the system describes it. On Windows from the system's message tables (WinINet's
// own for its codes); on Linux from a table of ours.
#pragma once

#include <string>

#include "platform/types.h"

namespace platform {

// One line of words, without a final full stop; empty when the code is unknown.
std::string ErrorMessage(HRESULT hr);

}  // namespace platform
