/*
 * Scans an Ogg stream for Vorbis and Opus comment headers and reports "artist - title" to a sink.
 * Look takes the bytes in pieces of whatever size and runs a state machine: find the capture
 * pattern, gather the page header with its segment table, then walk the body segment by segment.
 * TakePacketBytes collects a candidate packet in packet_, and EndPacket hands it to Parse if it
 * proves to be a comment header. Progress lives in the members, so a page or packet may span
 * several Looks; Start drops it.
 */
#include "source/ogg_titles.h"

#include <cstring>
#include <new>

namespace {

const BYTE kCapture[4] = {'O', 'g', 'g', 'S'};
constexpr BYTE kContinued = 0x01;  // header type flag: the page continues a packet

// Each byte is widened before its shift: a plain BYTE would be promoted to int, and a high p[3]
// shifted by 24 would reach the sign bit.
DWORD LittleEndian32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}

// The size is tested before each compare, so a packet of whatever length may be passed.
bool IsCommentHeader(const BYTE* packet, DWORD size) {
  return (size >= 7 && std::memcmp(packet, "\x03vorbis", 7) == 0) ||
         (size >= 8 && std::memcmp(packet, "OpusTags", 8) == 0);
}

// Whether the comment "NAME=value" (of `length` bytes) is `name`'s; *value gets the value.
bool CommentNamed(const BYTE* comment, DWORD length, const char* name, const BYTE** value,
                  DWORD* value_length) {
  // `name` must be in capitals, since only the comment's letters are raised. "Title=Blue" (10
  // bytes) against "TITLE" has '=' at index 5 and yields "Blue", 10 - 5 - 1 = 4 bytes.
  DWORD name_length = static_cast<DWORD>(std::strlen(name));
  if (length <= name_length || comment[name_length] != '=') return false;
  for (DWORD i = 0; i < name_length; ++i) {
    BYTE c = comment[i];
    if (c >= 'a' && c <= 'z') c = static_cast<BYTE>(c - 'a' + 'A');
    if (c != static_cast<BYTE>(name[i])) return false;
  }
  *value = comment + name_length + 1;
  *value_length = length - name_length - 1;
  return true;
}

}  // namespace

// If the packet buffer cannot be had, StartBody leaves collecting_ off: pages are still followed,
// but no title is reported.
OggTitles::OggTitles()
    : state_(State::kSync),
      header_size_(0),
      segments_(0),
      segment_(0),
      segment_left_(0),
      collecting_(false),
      packet_at_page_start_(false),
      packet_(new (std::nothrow) BYTE[kMaxComment]),
      packet_size_(0) {}

OggTitles::~OggTitles() { delete[] packet_; }

// The segment fields need no reset, because StartBody sets them before the body state reads them.
void OggTitles::Start() {
  state_ = State::kSync;
  header_size_ = 0;
  collecting_ = false;
  packet_size_ = 0;
}

bool OggTitles::StartBody() {
  // Version 0 only; anything else is not a page, and the search goes on after it.
  if (header_[4] != 0) return false;
  segment_ = 0;
  segment_left_ = segments_ > 0 ? header_[27] : 0;
  // A page that does not continue a packet starts one: a comment header, maybe.
  if ((header_[5] & kContinued) == 0) {
    collecting_ = packet_ != nullptr;
    packet_size_ = 0;
    packet_at_page_start_ = true;
  } else if (!packet_at_page_start_) {
    // The continued packet did not begin at the start of a page, so its beginning was not kept.
    collecting_ = false;
  }
  return true;
}

// Bytes beyond kMaxComment are dropped and packet_size_ stays at the limit; Parse then works on
// the cut packet and stops where its bytes end.
void OggTitles::TakePacketBytes(const BYTE* data, DWORD size) {
  if (!collecting_) return;
  DWORD room = kMaxComment - packet_size_;
  DWORD taken = size < room ? size : room;
  std::memcpy(packet_ + packet_size_, data, taken);
  packet_size_ += taken;
  // As soon as its start shows it is no comment header, it is no longer kept.
  if (packet_size_ >= 8 && !IsCommentHeader(packet_, packet_size_)) collecting_ = false;
}

// The signature is tested again because a packet shorter than 8 bytes never met the test in
// TakePacketBytes.
void OggTitles::EndPacket(DWORD offset, TitleSink* sink) {
  if (collecting_ && IsCommentHeader(packet_, packet_size_)) Parse(offset, sink);
  collecting_ = false;
  packet_at_page_start_ = false;
  packet_size_ = 0;
}

void OggTitles::Parse(DWORD offset, TitleSink* sink) {
  DWORD at = packet_[0] == 0x03 ? 7 : 8;
  if (at + 4 > packet_size_) return;
  DWORD vendor = LittleEndian32(packet_ + at);
  at += 4;
  // Compared by subtraction, since at + vendor could wrap for a huge vendor length. The 4 bytes
  // left over are for the comment count.
  if (vendor > packet_size_ - at || packet_size_ - at - vendor < 4) return;
  at += vendor;
  DWORD count = LittleEndian32(packet_ + at);
  at += 4;
  const BYTE* title = nullptr;
  const BYTE* artist = nullptr;
  DWORD title_length = 0;
  DWORD artist_length = 0;
  // `at` never passes packet_size_, so the subtraction cannot wrap, and a false, huge count ends
  // with the bytes.
  for (DWORD i = 0; i < count && packet_size_ - at >= 4; ++i) {
    DWORD length = LittleEndian32(packet_ + at);
    at += 4;
    if (length > packet_size_ - at) break;
    const BYTE* value = nullptr;
    DWORD value_length = 0;
    // The first TITLE and the first ARTIST win. An empty first title also counts as found, and
    // then nothing is reported.
    if (title == nullptr && CommentNamed(packet_ + at, length, "TITLE", &value, &value_length)) {
      title = value;
      title_length = value_length;
    } else if (artist == nullptr && CommentNamed(packet_ + at, length, "ARTIST", &value, &value_length)) {
      artist = value;
      artist_length = value_length;
    }
    at += length;
  }
  if (title == nullptr || title_length == 0) return;
  BYTE named[2 * 1024];
  DWORD size = 0;
  // The artist is used only if everything fits: 1000 + 3 + 1046 = 2049 bytes exceed 2048, so that
  // title goes alone. Only a title without artist can be cut below.
  if (artist != nullptr && artist_length > 0 && artist_length + 3 + title_length <= sizeof(named)) {
    std::memcpy(named, artist, artist_length);
    std::memcpy(named + artist_length, " - ", 3);
    size = artist_length + 3;
  }
  DWORD room = static_cast<DWORD>(sizeof(named)) - size;
  DWORD taken = title_length < room ? title_length : room;
  std::memcpy(named + size, title, taken);
  size += taken;
  // The text lies in this call's stack frame, so the pointer is good only until TakeTitle returns.
  sink->TakeTitle(named, size, nullptr, 0, offset);
}

void OggTitles::Look(const BYTE* data, DWORD size, TitleSink* sink) {
  DWORD at = 0;
  while (at < size) {
    switch (state_) {
      case State::kSync: {
        // The capture pattern, which may be split across two Looks.
        BYTE c = data[at++];
        if (c == kCapture[header_size_]) {
          header_[header_size_++] = c;
          if (header_size_ == 4) state_ = State::kHeader;
        } else {
          // The byte that breaks a match may begin the next one: in "OggOggS" the second 'O'
          // restarts at 1. No longer partial match can be lost, as 'O' occurs only at the
          // pattern's front.
          header_size_ = c == kCapture[0] ? 1 : 0;
          if (header_size_ == 1) header_[0] = c;
        }
        break;
      }
      case State::kHeader: {
        // Two stages: 27 fixed bytes, then as many lacing values as byte 26 says. With 3 segments
        // the header is complete at 30 bytes.
        DWORD wanted = header_size_ < 27 ? 27 : 27 + header_[26];
        DWORD run = size - at < wanted - header_size_ ? size - at : wanted - header_size_;
        std::memcpy(header_ + header_size_, data + at, run);
        header_size_ += run;
        at += run;
        if (header_size_ == 27) segments_ = header_[26];
        if (header_size_ < 27 || header_size_ < 27 + segments_) break;
        // Only the count is reset, ready for the next search; the body state still reads the
        // lacing values in header_.
        header_size_ = 0;
        state_ = StartBody() ? State::kBody : State::kSync;
        if (state_ == State::kBody && segments_ == 0) state_ = State::kSync;
        break;
      }
      case State::kBody: {
        DWORD run = size - at < segment_left_ ? size - at : segment_left_;
        TakePacketBytes(data + at, run);
        at += run;
        segment_left_ -= run;
        // A loop, because zero-length segments need no data. Lacing values 255, 0 are a packet of
        // exactly 255 bytes: the first leaves it open, the second ends it in the same pass.
        while (segment_left_ == 0 && segment_ < segments_) {
          // A lacing value below 255 ends its packet.
          if (header_[27 + segment_] < 255) EndPacket(at, sink);
          // A packet that starts inside a page is never a comment header (EndPacket left
          // nothing to collect).
          if (++segment_ < segments_) segment_left_ = header_[27 + segment_];
        }
        if (segment_ == segments_) state_ = State::kSync;
        break;
      }
    }
  }
}
