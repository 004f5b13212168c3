#include "url_scheme.h"

#include <cctype>
#include <vector>

#include "suggestion.h"
#include "url_text.h"

namespace {

bool StartsWithIgnoringCase(const std::string& text, const char* prefix) {
  size_t i = 0;
  for (; prefix[i] != 0; ++i) {
    if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

bool IsSchemeCharacter(char c, bool first) {
  const bool letter = std::isalpha(static_cast<unsigned char>(c)) != 0;
  return letter ||
         (!first && (std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.'));
}

// "localhost:8080" or "host:8080/x": a port after the colon, not a scheme before it.
bool PortFollows(const std::string& url, size_t colon) {
  size_t end = colon + 1;
  while (end < url.size() && std::isdigit(static_cast<unsigned char>(url[end])) != 0) ++end;
  return end > colon + 1 && (end == url.size() || url[end] == '/' || url[end] == '?' || url[end] == '#');
}

std::string Suggestion(const std::string& scheme, const std::string& rest) {
  return "; did you mean '" + UrlForDisplay(scheme + "://" + rest) + "'?";
}

}  // namespace

bool CheckUrlScheme(const std::string& url, std::string* why) {
  if (StartsWithIgnoringCase(url, "http://") || StartsWithIgnoringCase(url, "https://")) return true;
  if (url.empty()) {
    *why = "the URL is empty";
    return false;
  }
  // The word the URL begins with, and what separates it from the rest: ":" and slashes
  // as they were typed, a ';' or a backslash for the colon or a slash among them.
  size_t word_end = 0;
  while (word_end < url.size() && IsSchemeCharacter(url[word_end], word_end == 0)) ++word_end;
  size_t rest = word_end;
  while (rest < url.size() && (url[rest] == ':' || url[rest] == ';' || url[rest] == '/' || url[rest] == '\\'))
    ++rest;
  std::string word = url.substr(0, word_end);
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string separator = url.substr(word_end, rest - word_end);
  const bool has_scheme =
      separator.compare(0, 3, "://") == 0 ||
      (word_end > 0 && word_end < url.size() && url[word_end] == ':' && !PortFollows(url, word_end));

  // One edit from http or https ("htp", "htps", "hhttp"), or either of them with the
  // colon or a slash missing or mistyped.
  const std::string meant =
      word.empty() || separator.empty() ? std::string() : ClosestWord(word, {"http", "https"}, 1);
  if (!meant.empty()) {
    *why = (word == meant ? "the URL needs '://' after '" + meant + "'"
                          : "unsupported URL scheme '" + url.substr(0, word_end) + "'") +
           Suggestion(meant, url.substr(rest));
    return false;
  }
  if (has_scheme) {
    *why = "unsupported URL scheme '" + url.substr(0, word_end) + "' (http and https are supported)";
    return false;
  }
  *why = "the URL has no scheme" + Suggestion("http", url);
  return false;
}
