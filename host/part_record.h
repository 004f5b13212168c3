// PartRecord: what a later `get --continue` must know of the version a partial file holds,
// kept beside it as FILE.part.validator while the fetch runs and after it fails: the URL
// (as shown: no password), the resource's strong validator and its length. Only a
// resource that can be asked for a range has one. A small text file, a "key value" line
// each, replaced in one step (a new file renamed over it) and read without following a
// link at its name.
#pragma once

#include <string>

#include "platform/platform.h"

struct PartRecord {
  std::string url;        // the URL fetched, as UrlForDisplay shows it
  std::string validator;  // the strong ETag or the Last-Modified date, for If-Range (UTF-8)
  ULONGLONG length = 0;   // the resource's length

  // The record's name beside a partial file.
  static std::string PathFor(const std::string& partial);
  // Writes it at `path`, replacing what is there in one step; false with the reason.
  bool Write(const std::string& path, std::string* error) const;
  // Reads the record at `path`; false with why in words (none there, a link, not a
  // record) when there is none to trust.
  bool Read(const std::string& path, std::string* why);
};
