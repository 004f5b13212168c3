// The status line and header fields of an HTTP response, as libcurl hands them over
// line by line, or as parsed from a raw "ICY" response.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace wininet {

class ResponseHead {
 public:
  void Clear();
  // "HTTP/1.1 200 OK" or "ICY 200 OK" (line ending included or not); false if malformed.
  bool ParseStatusLine(std::string line);
  // One "Name: value" line; a line starting with white space continues the previous one.
  void AddFieldLine(std::string line);
  // Parses a whole raw head (status line, fields, blank line); false if malformed.
  bool ParseRaw(const std::string& head);

  int status() const { return status_; }
  const std::string& reason() const { return reason_; }
  // The protocol of the status line ("HTTP/1.1"); "HTTP/1.0" for an ICY response, which
  // is read as one.
  std::string version() const;
  // The status line and every field as "Name: value", each line ending in CR LF, then an
  // empty line.
  std::string RawText() const;
  // The index-th field of that name (compared without regard to case), or null.
  const std::string* Field(const std::string& name, unsigned index) const;

 private:
  int status_ = 0;                                           // status code
  std::string protocol_;                                     // "HTTP/1.1", "ICY", ...
  std::string reason_;                                       // reason phrase
  std::vector<std::pair<std::string, std::string>> fields_;  // header fields in order
};

}  // namespace wininet
