#include "cue_sheet.h"

#include <cstdio>
#include <ctime>

namespace {

// A text in a cue sheet's quotes: a quote of its own would end it.
std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) quoted.push_back(c == '"' ? '\'' : c);
  return quoted + "\"";
}

std::string CueTime(double seconds) {
  if (seconds < 0) seconds = 0;
  const long long frames = static_cast<long long>(seconds * 75 + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", frames / (75 * 60), frames / 75 % 60, frames % 75);
  return text;
}

}  // namespace

std::string CueSheetText(const std::string& station, const std::string& audio_file,
                         const std::string& content_type, const std::vector<CueTitle>& titles) {
  std::string text;
  if (!station.empty()) text += "TITLE " + Quoted(station) + "\n";
  // The file types cue sheets know; a player takes the codec from the file itself.
  const bool mpeg = content_type.compare(0, 10, "audio/mpeg") == 0;
  text += "FILE " + Quoted(audio_file) + (mpeg ? " MP3" : " WAVE") + "\n";
  int track = 0;
  for (const CueTitle& title : titles) {
    char number[16];
    std::snprintf(number, sizeof number, "%02d", ++track);
    text += std::string("  TRACK ") + number + " AUDIO\n";
    text += "    TITLE " + Quoted(title.title) + "\n";
    text += "    INDEX 01 " + CueTime(title.seconds) + "\n";
  }
  return text;
}

std::string SafeFileName(const std::string& text, std::size_t max_bytes) {
  std::string name;
  for (unsigned char c : text) {
    const bool refused = c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' ||
                         c == '"' || c == '<' || c == '>' || c == '|';
    name.push_back(refused ? '_' : static_cast<char>(c));
  }
  std::size_t first = name.find_first_not_of(". ");
  name = first == std::string::npos ? std::string() : name.substr(first);
  if (name.size() > max_bytes) {
    std::size_t cut = max_bytes;
    // Not inside a UTF-8 sequence: back to the start of the character.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  return name.empty() ? "untitled" : name;
}

std::string TimeForFileName(double seconds_since_epoch) {
  std::time_t when = static_cast<std::time_t>(seconds_since_epoch);
  // The host's one thread names files: localtime's shared result is safe here.
  const std::tm* local = std::localtime(&when);
  char text[32];
  if (local == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d %H-%M-%S", local) == 0)
    return "unknown time";
  return text;
}
