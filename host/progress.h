// The progress line that `get` keeps rewriting on a terminal, and the summary it
// prints at the end.
#pragma once

#include <string>

#include "platform/platform.h"

// What is known of a transfer at one moment.
struct TransferFacts {
  ULONGLONG bytes = 0;        // bytes so far (received for progress, written for the summary)
  double seconds = 0;         // time since the graph started running
  std::string content_type;   // what the filter recognised, or empty while unknown
  bool header_known = false;  // the filter has looked at the first buffer
  LONG header_length = 0;     // the leading container header's length, when known
};

// "12.3 MiB  4.1 MiB/s  3.0 s  audio/ogg  header 58 B": short enough for one line.
std::string ProgressText(const TransferFacts& facts);
// "67108864 bytes in 0.53 s (120.8 MiB/s), content type unknown, header length 0".
std::string SummaryText(const TransferFacts& facts);

// One line on standard error, rewritten in place with a carriage return.
class ProgressLine {
 public:
  // enabled false: every call does nothing.
  explicit ProgressLine(bool enabled);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void Show(const TransferFacts& facts);
  // Blanks the line and leaves the cursor at its start.
  void Clear();

 private:
  bool enabled_;       // a terminal, and not --quiet
  size_t last_width_;  // characters of the line last shown, 0 when none is shown
};
