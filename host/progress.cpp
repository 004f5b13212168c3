#include "progress.h"

#include <cstdio>

#include "text.h"

namespace {

std::string Rate(const TransferFacts& facts) {
  if (facts.seconds <= 0) return "- B/s";
  return ByteSizeText(static_cast<double>(facts.bytes) / facts.seconds) + "/s";
}

std::string Seconds(double seconds, const char* format) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, format, seconds);
  return buffer;
}

}  // namespace

std::string ProgressText(const TransferFacts& facts) {
  std::string line = ByteSizeText(static_cast<double>(facts.bytes)) + "  " + Rate(facts) + "  " +
                     Seconds(facts.seconds, "%.1f s");
  if (!facts.content_type.empty()) line += "  " + facts.content_type;
  if (facts.header_known && facts.header_length > 0)
    line += "  header " + std::to_string(facts.header_length) + " B";
  return line;
}

std::string SummaryText(const TransferFacts& facts) {
  return std::to_string(static_cast<unsigned long long>(facts.bytes)) + " bytes in " +
         Seconds(facts.seconds, "%.2f s") + " (" + Rate(facts) + "), content type " +
         (facts.content_type.empty() ? std::string("unknown") : facts.content_type) + ", header length " +
         std::to_string(facts.header_length);
}

ProgressLine::ProgressLine(bool enabled) : enabled_(enabled), last_width_(0) {}

ProgressLine::~ProgressLine() { Clear(); }

void ProgressLine::Show(const TransferFacts& facts) {
  if (!enabled_) return;
  std::string line = ProgressText(facts);
  // Spaces cover what is left of a longer line before.
  size_t width = line.size();
  if (width < last_width_) line.append(last_width_ - width, ' ');
  std::fprintf(stderr, "\r%s", line.c_str());
  std::fflush(stderr);
  last_width_ = width;
}

void ProgressLine::Clear() {
  if (!enabled_ || last_width_ == 0) return;
  std::fprintf(stderr, "\r%s\r", std::string(last_width_, ' ').c_str());
  std::fflush(stderr);
  last_width_ = 0;
}
