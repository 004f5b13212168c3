#include "suggestion.h"

#include <algorithm>
#include <cctype>

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The name without its leading dashes and without a value after '='.
std::string BareName(const std::string& option) {
  size_t start = option.find_first_not_of('-');
  if (start == std::string::npos) return {};
  return option.substr(start,
                       option.find('=') == std::string::npos ? std::string::npos : option.find('=') - start);
}

}  // namespace

size_t EditDistance(const std::string& from, const std::string& to) {
  // Three rows of the table: a swap looks two rows back.
  std::vector<size_t> before(to.size() + 1), previous(to.size() + 1), row(to.size() + 1);
  for (size_t j = 0; j <= to.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= from.size(); ++i) {
    row[0] = i;
    for (size_t j = 1; j <= to.size(); ++j) {
      const size_t cost = from[i - 1] == to[j - 1] ? 0 : 1;
      row[j] = std::min({previous[j] + 1, row[j - 1] + 1, previous[j - 1] + cost});
      if (i > 1 && j > 1 && from[i - 1] == to[j - 2] && from[i - 2] == to[j - 1]) {
        row[j] = std::min(row[j], before[j - 2] + 1);
      }
    }
    before.swap(previous);
    previous.swap(row);
  }
  return previous[to.size()];
}

std::string ClosestWord(const std::string& word, const std::vector<std::string>& candidates,
                        size_t max_distance) {
  std::string best;
  size_t best_distance = max_distance + 1;
  for (const std::string& candidate : candidates) {
    const size_t distance = EditDistance(word, candidate);
    if (distance < best_distance) {
      best_distance = distance;
      best = candidate;
    }
  }
  return best;
}

std::string ClosestOption(const std::string& option, const std::vector<std::string>& options) {
  const std::string name = BareName(option);
  if (name.empty()) return {};
  // A short option is one letter: only the same letter typed with two dashes is near it
  // ("--O" for "-O"), as any other letter is one edit from every short option.
  std::vector<std::string> long_names;
  for (const std::string& candidate : options) {
    if (candidate.size() == 2 && candidate[0] == '-' && candidate[1] != '-') {
      if (name == candidate.substr(1)) return candidate;
    } else if (candidate.size() > 2 && candidate.compare(0, 2, "--") == 0) {
      long_names.push_back(candidate.substr(2));
    }
  }
  const std::string lower = Lower(name);
  // Short words are within two edits of too much: one edit for them.
  const size_t max_distance = lower.size() >= 5 ? 2 : 1;
  std::string closest = ClosestWord(lower, long_names, max_distance);
  if (closest.empty()) {
    // "--max" for "--max-bytes": a beginning that fits one option only.
    for (const std::string& candidate : long_names) {
      if (candidate.compare(0, lower.size(), lower) != 0) continue;
      if (!closest.empty()) return {};
      closest = candidate;
    }
  }
  return closest.empty() ? std::string() : "--" + closest;
}
