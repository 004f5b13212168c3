// The progress line that `get` keeps rewriting on a terminal, and the summary it
// prints at the end.
#pragma once

#include <deque>
#include <string>
#include <utility>

#include "platform/platform.h"

// What is known of a transfer at one moment.
struct TransferFacts {
  ULONGLONG bytes = 0;        // bytes so far (received for progress, written for the summary)
  ULONGLONG total = 0;        // the whole length the server announced, 0 when unknown
  double seconds = 0;         // time since the graph started running
  double rate = -1;           // bytes per second lately, < 0 while not yet known
  std::string content_type;   // what the filter recognised, or empty while unknown
  bool header_known = false;  // the filter has looked at the first buffer
  LONG header_length = 0;     // the leading container header's length, when known
};

// "4.2 MiB of 64.0 MiB  6%  12.3 MiB/s  0:05 left  audio/ogg  header 58 B", or, with
// no total, "4.2 MiB  12.3 MiB/s  0:03  audio/ogg".
std::string ProgressText(const TransferFacts& facts);
// "67108864 bytes in 0.53 s (120.8 MiB/s), content type unknown, header length 0".
std::string SummaryText(const TransferFacts& facts);

// The current rate: bytes over the last few seconds, not the average since the start.
class RateMeter {
 public:
  // Notes the count at a moment (seconds since the start, not decreasing).
  void Add(double seconds, ULONGLONG bytes);
  // Bytes per second over the window, or < 0 before there is a span to measure.
  double Rate() const;

 private:
  std::deque<std::pair<double, ULONGLONG>> points_;  // (seconds, bytes), oldest first, the window's
};

// One line on standard error, rewritten in place with a carriage return.
class ProgressLine {
 public:
  // enabled false: every call does nothing.
  explicit ProgressLine(bool enabled);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void Show(const TransferFacts& facts);
  // Shows a text of its own (for "connecting...").
  void ShowText(const std::string& text);
  // Blanks the line and leaves the cursor at its start.
  void Clear();

 private:
  bool enabled_;       // a terminal, and not --quiet
  size_t last_width_;  // characters (not bytes) of the line last shown, 0 when none is shown
};
