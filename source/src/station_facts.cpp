/*
 * Keeps what a station says about itself as printable text: the head's fields, which TakeHead
 * replaces, and the latest kTitlesKept titles, which TakeTitle adds to a ring. Titles are numbered
 * from 1 after each Clear, and the number picks the slot, so CopyTitle can tell a title still kept
 * from one overwritten. lock_ guards all of this, and readers get copies in task memory, so no
 * pointer into the store outlives the lock.
 */
#include "source/station_facts.h"

#include <new>

#include "source/byte_text.h"
#include "source/head_fields.h"
#include "source/printable_text.h"
#include "source/wide_text.h"

namespace {

// A printable copy of `text`, owned by the caller; null without memory.
WCHAR* PrintableCopy(const WCHAR* text) {
  // Sized for the worst case, where each character grows to kPrintableCharsPerChar, plus the
  // terminator.
  std::size_t chars = static_cast<std::size_t>(lstrlenW(text)) * kPrintableCharsPerChar + 1;
  auto* copy = new (std::nothrow) WCHAR[chars];
  if (copy == nullptr) return nullptr;
  WideText printable(copy, chars);
  AppendPrintable(text, &printable);
  return copy;
}

// A copy in task memory, or null.
LPWSTR TaskCopy(const WCHAR* text) {
  if (text == nullptr) return nullptr;
  int chars = lstrlenW(text) + 1;
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof(WCHAR) * chars));
  if (copy != nullptr) lstrcpynW(copy, text, chars);
  return copy;
}

// The head's field for each text, in INETSOURCE_TEXT's order.
const char* const kHeadFieldNames[] = {"content-type",    "icy-name", "icy-genre",
                                       "icy-description", "icy-url",  "icy-br"};

}  // namespace

StationFacts::StationFacts() : head_texts_(), titles_(), last_number_(0) {}

StationFacts::~StationFacts() { Clear(); }

void StationFacts::Clear() {
  platform::AutoLock hold(&lock_);
  for (WCHAR*& text : head_texts_) SetText(&text, nullptr);
  for (Title& title : titles_) {
    SetText(&title.text, nullptr);
    SetText(&title.url, nullptr);
    title.number = 0;
  }
  last_number_ = 0;
}

// The old text is freed first, so `text` must not be the slot's own. Without memory the slot ends
// up null, which reads as not known.
void StationFacts::SetText(WCHAR** slot, const WCHAR* text) {
  delete[] * slot;
  *slot = text != nullptr ? PrintableCopy(text) : nullptr;
}

void StationFacts::TakeHead(const HeadFields& head) {
  auto* field = new (std::nothrow) WCHAR[kMaxTextChars];
  if (field == nullptr) return;
  platform::AutoLock hold(&lock_);
  for (int i = 0; i < kHeadTexts; ++i) {
    bool named = i == INETSOURCE_TEXT_CONTENT_TYPE ? head.Text(HTTP_QUERY_CONTENT_TYPE, field, kMaxTextChars)
                                                   : head.Field(kHeadFieldNames[i], field, kMaxTextChars);
    // An absent or empty field clears its slot, so nothing of an earlier head stays.
    SetText(&head_texts_[i], named && field[0] != 0 ? field : nullptr);
  }
  delete[] field;
}

// The caller holds lock_ for as long as it uses the result: a later TakeTitle or Clear frees these
// texts.
const StationFacts::Title* StationFacts::Latest() const {
  if (last_number_ == 0) return nullptr;
  // Title 1 is in slot 0, and title kTitlesKept + 1 takes that slot over.
  return &titles_[(last_number_ - 1) % kTitlesKept];
}

// Returns the new title's number, or 0 when none was stored: the title is empty, repeats the
// latest one, or memory ran out. Only the latest is compared, so A, B, A makes three titles.
ULONG StationFacts::TakeTitle(const BYTE* title, DWORD title_size, const BYTE* url, DWORD url_size,
                              ULONGLONG position) {
  auto* text = new (std::nothrow) WCHAR[kMaxTextChars];
  auto* link = new (std::nothrow) WCHAR[kMaxTextChars];
  ULONG number = 0;
  if (text != nullptr && link != nullptr) {
    WideText title_text(text, kMaxTextChars);
    AppendBytesAsText(title, title_size, &title_text);
    WideText url_text(link, kMaxTextChars);
    if (url != nullptr) AppendBytesAsText(url, url_size, &url_text);
    platform::AutoLock hold(&lock_);
    const Title* latest = Latest();
    // The printable copy is what is kept: compare like with like.
    WCHAR* printable = text[0] != 0 ? PrintableCopy(text) : nullptr;
    if (printable != nullptr && (latest == nullptr || !SameText(latest->text, printable))) {
      number = last_number_ + 1;
      Title& slot = titles_[(number - 1) % kTitlesKept];
      delete[] slot.text;
      slot.text = printable;
      // The slot owns the copy now; the delete below must not free it.
      printable = nullptr;
      SetText(&slot.url, link[0] != 0 ? link : nullptr);
      slot.position = position;
      slot.number = number;
      last_number_ = number;
    }
    delete[] printable;
  }
  delete[] text;
  delete[] link;
  return number;
}

HRESULT StationFacts::CopyText(INETSOURCE_TEXT which, LPWSTR* text) {
  if (text == nullptr || which < INETSOURCE_TEXT_CONTENT_TYPE || which > INETSOURCE_TEXT_TITLE_URL) {
    return E_INVALIDARG;
  }
  *text = nullptr;
  platform::AutoLock hold(&lock_);
  const WCHAR* known = nullptr;
  if (which < kHeadTexts) {
    known = head_texts_[which];
  } else if (const Title* latest = Latest()) {
    known = which == INETSOURCE_TEXT_TITLE ? latest->text : latest->url;
  }
  if (known == nullptr) return S_FALSE;
  *text = TaskCopy(known);
  return *text != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT StationFacts::CopyTitle(ULONG number, LPWSTR* title, LPWSTR* url, ULONGLONG* position) {
  if (title == nullptr) return E_INVALIDARG;
  *title = nullptr;
  if (url != nullptr) *url = nullptr;
  if (position != nullptr) *position = 0;
  platform::AutoLock hold(&lock_);
  if (number == 0) number = last_number_;
  // Numbers above last_number_ are refused first, so the subtraction cannot wrap; a distance of
  // kTitlesKept or more means the slot was reused.
  if (number == 0 || number > last_number_ || last_number_ - number >= kTitlesKept) return S_FALSE;
  const Title& kept = titles_[(number - 1) % kTitlesKept];
  *title = TaskCopy(kept.text);
  if (*title == nullptr) return E_OUTOFMEMORY;
  if (url != nullptr && kept.url != nullptr) {
    *url = TaskCopy(kept.url);
    if (*url == nullptr) {
      // A failed call hands out neither text, so the title already copied is freed.
      CoTaskMemFree(*title);
      *title = nullptr;
      return E_OUTOFMEMORY;
    }
  }
  if (position != nullptr) *position = kept.position;
  return S_OK;
}
