// StationFacts: what a station says of itself and what it plays, for IInternetSourceInfo2:
// the server's own Content-Type and the "icy-" fields of its answer's head, and the titles
// its metadata (ICY blocks, or the comments of a chained Ogg stream) gave, each numbered
// from 1, with the stream position it starts at. The latest titles are kept, so that a
// host that reads them a moment after each event finds them all.
//
// Written by Load (the first answer's head) and by the pin's worker (a reconnected
// answer's head, the titles); read by the host's threads. One leaf lock guards it all.
#pragma once

#include "inetsource/inetsource.h"
#include "platform/platform.h"

class HeadFields;

class StationFacts {
 public:
  // Titles kept.
  static constexpr ULONG kTitlesKept = 16;
  // The longest text kept, in characters (a metadata block's 4080 bytes fit).
  static constexpr DWORD kMaxTextChars = 4096;

  StationFacts();
  ~StationFacts();
  StationFacts(const StationFacts&) = delete;
  StationFacts& operator=(const StationFacts&) = delete;

  // A new Load: no fields, no titles.
  void Clear();
  // An answer's head: its Content-Type and icy- fields replace the ones before.
  void TakeHead(const HeadFields& head);
  // A title (and its URL, or none) as the stream's bytes give them, starting at stream
  // position `position`: a title other than the latest is a new one. Returns its number,
  // or 0 when it is the latest again (or empty).
  ULONG TakeTitle(const BYTE* title, DWORD title_size, const BYTE* url, DWORD url_size, ULONGLONG position);

  // For the interface: copies in task memory, made printable. S_FALSE with null when
  // there is none.
  HRESULT CopyText(INETSOURCE_TEXT which, LPWSTR* text);
  HRESULT CopyTitle(ULONG number, LPWSTR* title, LPWSTR* url, ULONGLONG* position);

 private:
  // The head's texts, by INETSOURCE_TEXT up to INETSOURCE_TEXT_BITRATE.
  static constexpr int kHeadTexts = INETSOURCE_TEXT_BITRATE + 1;
  struct Title {
    ULONG number;        // 1 for the first; 0: the slot is empty
    WCHAR* text;         // owned
    WCHAR* url;          // owned, or null
    ULONGLONG position;  // the stream position it starts at
  };
  void SetText(WCHAR** slot, const WCHAR* text);  // under lock_
  const Title* Latest() const;                    // under lock_; null before the first title

  platform::CriticalSection lock_;  // leaf lock over everything below
  WCHAR* head_texts_[kHeadTexts];   // owned, printable, or null
  Title titles_[kTitlesKept];       // a ring: title n in slot (n - 1) % kTitlesKept
  ULONG last_number_;               // the latest title's number, 0 before the first
};
