/*
 * Turns option text into numbers: NumberLength finds how much of the text is a plain number, and
 * what follows is judged as a suffix. ParseSplit falls back on ParseSize when the text is neither
 * the word nor a period. Each parser writes its result only on success, and otherwise sets a
 * one-line error.
 */
#include "option_values.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "text.h"

namespace {

// What a value is shown as in a message: a long one is cut.
constexpr size_t kShownChars = 24;
// 366 days, or 31622400 seconds, so that a leap year still passes.
constexpr double kLongestSeconds = 366.0 * 24 * 3600;

std::string Quoted(const std::string& text) { return "'" + Shortened(text, kShownChars) + "'"; }

// "12", "1.5", ".5": the number's length at the start of the text, 0 when none.
size_t NumberLength(const std::string& text) {
  // No sign, space or exponent is taken: "-5" gives 0, and "1e3" gives 1 with "e3" left as a
  // suffix that is then refused.
  size_t i = 0;
  size_t digits = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  }
  // A dot counts even with no digit after it, so "12." gives 3, but a lone "." gives 0.
  return digits == 0 ? 0 : i;
}

// The multiplier a suffix stands for, 0 when it is none.
double SuffixMultiplier(std::string suffix) {
  for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (suffix.empty() || suffix == "b") return 1;
  static const char kUnits[] = "kmgt";
  for (int i = 0; kUnits[i] != 0; ++i) {
    std::string unit(1, kUnits[i]);
    // Units are powers of 1024: k is 2^10, m is 2^20 = 1048576, and t is 2^40.
    if (suffix == unit || suffix == unit + "b" || suffix == unit + "ib") return std::ldexp(1.0, 10 * (i + 1));
  }
  return 0;
}

}  // namespace

bool ParseSize(const std::string& option, const std::string& text, ULONGLONG* value, std::string* error) {
  const size_t length = NumberLength(text);
  const double multiplier = length == 0 ? 0 : SuffixMultiplier(text.substr(length));
  if (multiplier == 0) {
    *error = option + ": " + Quoted(text) + " is not a size (bytes, or a number with K, M, G or T)";
    return false;
  }
  // Digits alone are read exactly; with a fraction or a suffix, as a double.
  if (multiplier == 1 && text.find('.') == std::string::npos) {
    ULONGLONG result = 0;
    for (size_t i = 0; i < length; ++i) {
      const ULONGLONG digit = static_cast<ULONGLONG>(text[i] - '0');
      // Tested before multiplying, as the unsigned product would wrap unnoticed. At
      // 1844674407370955161 a further digit 5 still fits 64 bits, and a 6 is refused.
      if (result > (~0ull - digit) / 10) {
        *error = option + ": " + Quoted(text) + " is too large";
        return false;
      }
      result = result * 10 + digit;
    }
    *value = result;
    return true;
  }
  // "1.5K" becomes 1.5 * 1024 = 1536; the cast below drops any fraction of a byte, so "0.3K" gives
  // 307.
  const double bytes = std::strtod(text.substr(0, length).c_str(), nullptr) * multiplier;
  // As a double this constant is 2^64, so whatever passes fits the cast. Infinity, from a very
  // long run of digits, is refused too.
  if (!(bytes < 18446744073709551615.0)) {
    *error = option + ": " + Quoted(text) + " is too large";
    return false;
  }
  *value = static_cast<ULONGLONG>(bytes);
  return true;
}

bool ParseSeconds(const std::string& option, const std::string& text, double* value, std::string* error) {
  const size_t length = NumberLength(text);
  // The number must fill the whole text, so "10s" is refused here.
  if (length == 0 || length != text.size()) {
    *error = option + ": " + Quoted(text) + " is not a number of seconds";
    return false;
  }
  const double seconds = std::strtod(text.c_str(), nullptr);
  if (!(seconds > 0)) {
    *error = option + ": must be more than 0";
    return false;
  }
  if (!(seconds <= kLongestSeconds)) {
    *error = option + ": " + Quoted(text) + " is too long (at most a year)";
    return false;
  }
  *value = seconds;
  return true;
}

bool ParseSplit(const std::string& text, RecordRequest* request, std::string* error) {
  if (text == "title") {
    request->split = RecordRequest::Split::kTitle;
    return true;
  }
  // A period: a number with h, m or s.
  const size_t length = NumberLength(text);
  if (length > 0 && length + 1 == text.size()) {
    const char unit = static_cast<char>(std::tolower(static_cast<unsigned char>(text.back())));
    const double scale = unit == 'h' ? 3600 : unit == 'm' ? 60 : unit == 's' ? 1 : 0;
    const double seconds = std::strtod(text.substr(0, length).c_str(), nullptr) * scale;
    if (scale > 0 && seconds >= 1 && seconds <= kLongestSeconds) {
      request->split = RecordRequest::Split::kTime;
      request->split_seconds = seconds;
      return true;
    }
    if (scale > 0) {
      *error = "--split: " + Quoted(text) + " is not a period from 1 s to a year";
      return false;
    }
  }
  ULONGLONG bytes = 0;
  // Kept apart and dropped: the caller gets the message below, which names the three accepted
  // forms.
  std::string size_error;
  if (ParseSize("--split", text, &bytes, &size_error) && bytes >= 4096) {
    request->split = RecordRequest::Split::kSize;
    request->split_bytes = bytes;
    return true;
  }
  *error =
      "--split: " + Quoted(text) + " is not 'title', a period (1h, 30m, 90s) or a size of 4K or more (100M)";
  return false;
}
