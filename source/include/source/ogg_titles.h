// OggTitles: the titles of an Ogg stream, read from its comment headers as the bytes pass.
// A station that sends Ogg (Vorbis, Opus) says a new title by starting a new link of a
// chained stream, whose comment header ("\x03vorbis" or "OpusTags" at the start of a page)
// names it: "ARTIST - TITLE" when both are there, else TITLE. Bytes that are not Ogg pages
// are passed over until the next page's capture pattern, so the reader finds its way after
// a gap. The bytes are looked at, never changed.
//
// The worker's alone.
#pragma once

#include "platform/platform.h"

class OggTitles {
 public:
  // The most of a comment header looked at: a cover picture stored before the title is
  // cut, one after it does not matter.
  static constexpr DWORD kMaxComment = 16384;

  class TitleSink {
   public:
    // A title (and no URL: Ogg comments name none) whose comment header ended
    // `audio_before` bytes into the current Look's bytes.
    virtual void TakeTitle(const BYTE* title, DWORD title_size, const BYTE* url, DWORD url_size,
                           DWORD audio_before) = 0;

   protected:
    ~TitleSink() = default;
  };

  OggTitles();
  ~OggTitles();
  OggTitles(const OggTitles&) = delete;
  OggTitles& operator=(const OggTitles&) = delete;

  // From the start of a stream: nothing seen yet.
  void Start();
  // Looks at the next `size` bytes of the stream.
  void Look(const BYTE* data, DWORD size, TitleSink* sink);

 private:
  enum class State {
    kSync,    // looking for "OggS"
    kHeader,  // in a page's header and segment table
    kBody,    // in a page's body
  };
  // The page header is in: its segments are next. False when it is not one.
  bool StartBody();
  // Bytes of the packet being read; its end, `offset` bytes into the current Look.
  void TakePacketBytes(const BYTE* data, DWORD size);
  void EndPacket(DWORD offset, TitleSink* sink);
  void Parse(DWORD offset, TitleSink* sink);

  State state_;                // where the reader stands
  BYTE header_[27 + 255];      // the page header being read, with its segment table
  DWORD header_size_;          // bytes of it so far
  DWORD segments_;             // the page's segment count, once known
  DWORD segment_;              // the segment being read
  DWORD segment_left_;         // its bytes still to come
  bool collecting_;            // the packet being read may be a comment header: kept
  bool packet_at_page_start_;  // the packet began at the start of this page (or is continued)
  BYTE* packet_;               // its first kMaxComment bytes (owned), or null without memory
  DWORD packet_size_;          // how many are kept
};
