#include "progress.h"

#include <cstdio>

#include "platform/console.h"
#include "text.h"

namespace {

// The rate is measured over this much of the recent past.
constexpr double kRateWindowSeconds = 3.0;
// Spans shorter than this give no rate yet.
constexpr double kShortestSpanSeconds = 0.2;
// The progress line stays within an 80-column terminal (in characters).
constexpr size_t kWidestLine = 79;

std::string Seconds(double seconds, const char* format) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, format, seconds);
  return buffer;
}

std::string AverageRate(const TransferFacts& facts) {
  if (facts.seconds <= 0) return "- B/s";
  return ByteSizeText(static_cast<double>(facts.bytes) / facts.seconds) + "/s";
}

}  // namespace

std::string ProgressText(const TransferFacts& facts) {
  std::string line = ByteSizeText(static_cast<double>(facts.bytes));
  const bool total_known = facts.total > 0 && facts.bytes <= facts.total;
  if (total_known) {
    line += " of " + ByteSizeText(static_cast<double>(facts.total));
    char percent[16];
    std::snprintf(
        percent, sizeof percent, "%3d%%",
        static_cast<int>(100.0 * static_cast<double>(facts.bytes) / static_cast<double>(facts.total)));
    line += std::string("  ") + percent;
  }
  line += "  " + (facts.rate < 0 ? std::string("- B/s") : ByteSizeText(facts.rate) + "/s");
  if (total_known && facts.rate > 0) {
    line += "  " + DurationText(static_cast<double>(facts.total - facts.bytes) / facts.rate) + " left";
  } else {
    line += "  " + DurationText(facts.seconds);
  }
  if (!facts.content_type.empty()) line += "  " + facts.content_type;
  if (facts.header_known && facts.header_length > 0)
    line += "  header " + std::to_string(facts.header_length) + " B";
  return line;
}

std::string SummaryText(const TransferFacts& facts) {
  return std::to_string(static_cast<unsigned long long>(facts.bytes)) + " bytes in " +
         Seconds(facts.seconds, "%.2f s") + " (" + AverageRate(facts) + "), content type " +
         (facts.content_type.empty() ? std::string("unknown") : facts.content_type) + ", header length " +
         std::to_string(facts.header_length);
}

void RateMeter::Add(double seconds, ULONGLONG bytes) {
  points_.emplace_back(seconds, bytes);
  // Keep one point at or before the window's start, so the span covers the window.
  while (points_.size() > 2 && points_[1].first <= seconds - kRateWindowSeconds) points_.pop_front();
}

double RateMeter::Rate() const {
  if (points_.size() < 2) return -1;
  double span = points_.back().first - points_.front().first;
  if (span < kShortestSpanSeconds) return -1;
  return static_cast<double>(points_.back().second - points_.front().second) / span;
}

ProgressLine::ProgressLine(bool enabled) : enabled_(enabled), last_width_(0) {}

ProgressLine::~ProgressLine() { Clear(); }

void ProgressLine::Show(const TransferFacts& facts) { ShowText(ProgressText(facts)); }

void ProgressLine::ShowText(const std::string& text) {
  if (!enabled_) return;
  // Longer than a usual terminal line, it would wrap and no longer be rewritten in place.
  // Cut between characters: half a UTF-8 sequence (of a content type, say) would show
  // as garbage, and the terminal would take the next line's bytes into it.
  std::string line = FirstCharacters(text, kWidestLine);
  // Spaces cover what is left of a longer line before.
  size_t width = CharacterCount(line);
  if (width < last_width_) line.append(last_width_ - width, ' ');
  platform::WriteErrorText("\r" + line);
  last_width_ = width;
}

void ProgressLine::Clear() {
  if (!enabled_ || last_width_ == 0) return;
  platform::WriteErrorText("\r" + std::string(last_width_, ' ') + "\r");
  last_width_ = 0;
}
