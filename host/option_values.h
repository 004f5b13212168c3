// Reading the values of the command line's options, with short messages for values
// that are not numbers or out of range.
#pragma once

#include <string>

#include "platform/platform.h"
#include "record_request.h"

// A byte count: digits, optionally with a fraction and a binary suffix: K, M, G, T (or
// KB, KiB, ...), any case; "10M" is 10485760. False with a one-line reason that names
// the option.
bool ParseSize(const std::string& option, const std::string& text, ULONGLONG* value, std::string* error);
// A positive number of seconds (a fraction allowed), at most a year. False with a reason.
bool ParseSeconds(const std::string& option, const std::string& text, double* value, std::string* error);
// --split: "title", a period ("1h", "30m", "90s") or a size ("100M", at least 4K). False
// with a reason.
bool ParseSplit(const std::string& text, RecordRequest* request, std::string* error);
