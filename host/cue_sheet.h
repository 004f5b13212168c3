// The texts a recording writes beside its audio: a cue sheet of its titles, and file
// names made from titles and times that every file system takes.
#pragma once

#include <string>
#include <vector>

// One title of a recording: where it starts in the file, in seconds.
struct CueTitle {
  double seconds;     // from the file's start
  std::string title;  // as the station gave it (printable)
};

// A cue sheet ("FILE.cue") for `audio_file` (its name only) of `content_type`, one track
// per title, each with its INDEX 01 in minutes, seconds and frames (1/75 s).
std::string CueSheetText(const std::string& station, const std::string& audio_file,
                         const std::string& content_type, const std::vector<CueTitle>& titles);
// `text` as a part of a file name: the characters no file system takes (/ \ : * ? " < > |
// and control characters) become '_', leading and trailing dots and spaces go, and it is
// cut (at a character's start) to at most max_bytes bytes of UTF-8. Empty gives "untitled".
std::string SafeFileName(const std::string& text, std::size_t max_bytes = 100);
// "2027-01-03 14-05-09": a local time as a name takes it.
std::string TimeForFileName(double seconds_since_epoch);
