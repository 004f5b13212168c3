/*
 * Turns the text of a response head into a protocol, a status, a reason and an ordered list of
 * fields, and answers lookups from them. ParseRaw cuts a whole head into lines, giving the first
 * to ParseStatusLine and the rest to AddFieldLine. A status line that parses drops the fields held
 * so far, so it has to come before its own fields.
 */
#include "wininet/response_head.h"

#include <strings.h>

namespace wininet {

namespace {

std::string Trim(const std::string& text) {
  std::size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return std::string();
  std::size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

}  // namespace

void ResponseHead::Clear() { *this = ResponseHead(); }

bool ResponseHead::ParseStatusLine(std::string line) {
  line = Trim(line);
  std::size_t space = line.find(' ');
  // In "HTTP/1.1 404 Not Found" the space is at 8, the code at 9 to 11, and position 12 must be a
  // space or the end. A refused line leaves the members unchanged.
  if (space == std::string::npos || space + 4 > line.size()) return false;
  std::string code = line.substr(space + 1, 3);
  for (char c : code) {
    if (c < '0' || c > '9') return false;
  }
  if (space + 4 < line.size() && line[space + 4] != ' ') return false;
  protocol_ = line.substr(0, space);
  status_ = std::stoi(code);
  reason_ = space + 5 <= line.size() ? Trim(line.substr(space + 4)) : std::string();
  fields_.clear();
  return true;
}

void ResponseHead::AddFieldLine(std::string line) {
  if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
    // A line that starts with a blank continues the previous field, joined by one space; before
    // any field it is dropped.
    if (!fields_.empty()) fields_.back().second += " " + Trim(line);
    return;
  }
  std::size_t colon = line.find(':');
  if (colon == std::string::npos) return;
  // The first colon splits the line, so "Date: 10:20" keeps "10:20" whole.
  fields_.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
}

bool ResponseHead::ParseRaw(const std::string& head) {
  // Line by line, each up to its '\n' (Trim drops the '\r'). No string stream: it would
  // bring the C++ runtime's locales into the library and set them up on the first head.
  std::size_t at = 0;
  auto next_line = [&head, &at](std::string* line) {
    if (at >= head.size()) return false;
    std::size_t end = head.find('\n', at);
    if (end == std::string::npos) end = head.size();
    line->assign(head, at, end - at);
    // After a last line without '\n' this is past the end, which stops the next call.
    at = end + 1;
    return true;
  };
  std::string line;
  if (!next_line(&line) || !ParseStatusLine(line)) return false;
  while (next_line(&line)) {
    if (Trim(line).empty()) break;
    AddFieldLine(line);
  }
  return true;
}

std::string ResponseHead::version() const { return protocol_ == "ICY" ? "HTTP/1.0" : protocol_; }

std::string ResponseHead::RawText() const {
  std::string text = version() + " " + std::to_string(status_);
  if (!reason_.empty()) text += " " + reason_;
  text += "\r\n";
  for (const auto& field : fields_) text += field.first + ": " + field.second + "\r\n";
  text += "\r\n";
  return text;
}

const std::string* ResponseHead::Field(const std::string& name, unsigned index) const {
  for (const auto& field : fields_) {
    // The index counts down on matching names only, so 1 finds the second match.
    if (strcasecmp(field.first.c_str(), name.c_str()) == 0 && index-- == 0) return &field.second;
  }
  return nullptr;
}

}  // namespace wininet
