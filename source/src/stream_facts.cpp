/*
 * Holds what is known of the loaded stream: length, content type, state, reconnects and the byte
 * position reached. Loaded records a new response, StartRun takes the position back to its start,
 * and TakeSample advances it buffer by buffer, learning the header length and, if need be, the
 * type from the first. The content type sits in an atomic pointer that is filled once; lock_
 * guards the position and the state.
 */
#include "source/stream_facts.h"

#include <new>

#include "source/printable_text.h"
#include "source/stream_sniffer.h"
#include "source/wide_text.h"

StreamFacts::StreamFacts()
    : content_type_(nullptr),
      length_(0),
      start_(0),
      byte_count_(0),
      header_length_(0),
      first_buffer_(false),
      state_(INETSOURCE_STATE_NONE),
      failure_(S_OK),
      reconnects_(0),
      gap_ms_(0) {}

StreamFacts::~StreamFacts() { delete[] content_type_.load(); }

void StreamFacts::Loaded(ULONGLONG length, ULONGLONG start) {
  length_ = length;
  platform::AutoLock hold(&lock_);
  start_ = start;
  byte_count_ = start;
  state_ = INETSOURCE_STATE_OPEN;
  failure_ = S_OK;
  reconnects_ = 0;
  gap_ms_ = 0;
}

void StreamFacts::ClearLength() {
  length_ = 0;
  platform::AutoLock hold(&lock_);
  start_ = 0;
  state_ = INETSOURCE_STATE_NONE;
  failure_ = S_OK;
}

void StreamFacts::SetState(INETSOURCE_STATE state, HRESULT failure) {
  platform::AutoLock hold(&lock_);
  state_ = state;
  // The code is kept only with the failed state, so no other state reports a stale failure.
  failure_ = state == INETSOURCE_STATE_FAILED ? failure : S_OK;
}

INETSOURCE_STATE StreamFacts::State(HRESULT* failure) {
  platform::AutoLock hold(&lock_);
  *failure = failure_;
  return state_;
}

void StreamFacts::AddReconnect(DWORD gap_ms) {
  platform::AutoLock hold(&lock_);
  ++reconnects_;
  gap_ms_ += gap_ms;
}

void StreamFacts::Reconnects(ULONG* count, ULONGLONG* gap_ms) {
  platform::AutoLock hold(&lock_);
  *count = reconnects_;
  *gap_ms = gap_ms_;
}

void StreamFacts::StartRun() {
  platform::AutoLock hold(&lock_);
  byte_count_ = start_;
  // Only a stream read from byte 0 begins with its header; after a later start, the header length
  // stays 0.
  first_buffer_ = start_ == 0;
  header_length_ = 0;
}

// Stamps a sample with byte positions in place of times: at position 1000, a buffer of 500 bytes
// gets 1000 and 1500.
void StreamFacts::TakeSample(const BYTE* data, DWORD size, REFERENCE_TIME* start, REFERENCE_TIME* end) {
  platform::AutoLock hold(&lock_);
  if (first_buffer_) {
    // Measured before the type is sniffed, because HeaderLengthOf looks for an Ogg header only
    // while the type is null.
    header_length_ = HeaderLengthOf(data, size, ContentType());
    if (ContentType() == nullptr) {
      const WCHAR* sniffed = SniffContentType(data, size);
      if (sniffed != nullptr) SetContentType(sniffed);
    }
    first_buffer_ = false;
  }
  *start = static_cast<REFERENCE_TIME>(byte_count_);
  byte_count_ += size;
  *end = static_cast<REFERENCE_TIME>(byte_count_);
}

void StreamFacts::SetContentType(const WCHAR* content_type) {
  // Hosts show it: a type that came from a server must not hold control characters.
  std::size_t chars = static_cast<std::size_t>(lstrlenW(content_type)) * kPrintableCharsPerChar + 1;
  auto* copy = new (std::nothrow) WCHAR[chars];
  if (copy == nullptr) return;
  WideText printable(copy, chars);
  AppendPrintable(content_type, &printable);
  WCHAR* expected = nullptr;
  // Only a null pointer is replaced, so the first type stays and a later copy is freed. Swapping
  // the text would pull it from under threads still reading it.
  if (!content_type_.compare_exchange_strong(expected, copy)) delete[] copy;
}

ULONGLONG StreamFacts::BytesReceived() {
  platform::AutoLock hold(&lock_);
  return byte_count_;
}

LONG StreamFacts::HeaderLength() {
  platform::AutoLock hold(&lock_);
  return header_length_;
}

HRESULT StreamFacts::GetTotalLength(ULONG* length) const {
  if (length == nullptr) return E_INVALIDARG;
  // A total past 32 bits is given as 0, as an unknown one is, not cut to its low half.
  ULONGLONG total = Length();
  *length = total <= 0xFFFFFFFFull ? static_cast<ULONG>(total) : 0;
  return S_OK;
}

HRESULT StreamFacts::GetContentType(LPWSTR* content_type) const {
  const WCHAR* known = ContentType();
  if (known == nullptr) return E_FAIL;
  if (content_type == nullptr) return E_INVALIDARG;
  int chars = lstrlenW(known) + 1;
  *content_type = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof(WCHAR) * chars));
  if (*content_type != nullptr) lstrcpynW(*content_type, known, chars);
  return S_OK;
}
