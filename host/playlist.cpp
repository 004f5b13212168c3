/*
 * Recognises a playlist from its response type or URL and pulls the stream URLs out of its body.
 * IsPlaylist is asked first, once the server has answered; PlaylistEntries then reads the
 * downloaded text. Both match on lower-cased copies, so case does not matter while the returned
 * URLs keep theirs.
 */
#include "playlist.h"

#include <cctype>

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool IsStreamUrl(const std::string& text) {
  const std::string lower = Lower(text);
  return lower.compare(0, 7, "http://") == 0 || lower.compare(0, 8, "https://") == 0;
}

}  // namespace

bool IsPlaylist(const std::string& content_type, const std::string& url) {
  // Parameters after the semicolon are dropped: "Audio/X-Scpls; charset=utf-8" becomes
  // "audio/x-scpls".
  const std::string type = Lower(content_type.substr(0, content_type.find(';')));
  static const char* const kTypes[] = {"audio/x-scpls",         "audio/scpls",
                                       "audio/x-mpegurl",       "audio/mpegurl",
                                       "application/x-mpegurl", "application/vnd.apple.mpegurl"};
  for (const char* known : kTypes) {
    if (Trimmed(type) == known) return true;
  }
  // By name only when the server's type says nothing of its own.
  if (!type.empty() && type != "text/plain" && type != "application/octet-stream") return false;
  // A query or fragment is cut off first, so "/a.m3u?x=1" still ends in ".m3u".
  std::string path = Lower(url.substr(0, url.find_first_of("?#")));
  return EndsWith(path, ".pls") || EndsWith(path, ".m3u") || EndsWith(path, ".m3u8");
}

std::vector<std::string> PlaylistEntries(const std::string& body) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t end = body.find('\n', start);
    // A last line without a newline ends at the body's end; start then passes the size and the
    // loop stops.
    if (end == std::string::npos) end = body.size();
    std::string line = Trimmed(body.substr(start, end - start));
    start = end + 1;
    // .pls: "FileN=URL"; .m3u: the URL itself.
    const std::size_t equals = line.find('=');
    // Only the first "=" splits, so a URL's query keeps its own. Lines such as "Title1=Jazz" stay
    // whole and fail IsStreamUrl.
    if (Lower(line).compare(0, 4, "file") == 0 && equals != std::string::npos)
      line = Trimmed(line.substr(equals + 1));
    if (!line.empty() && line[0] != '#' && IsStreamUrl(line)) entries.push_back(line);
  }
  return entries;
}
