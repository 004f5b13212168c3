// ReaderDownload: the fetchers and the reads that wait for them.
#include "source/reader_download.h"

#include <new>

#include "source/http_response.h"
#include "source/wide_text.h"

namespace {

ULONGLONG Larger(ULONGLONG a, ULONGLONG b) { return a > b ? a : b; }

}  // namespace

ReaderDownload::ReaderDownload(HINTERNET session)
    : session_(session),
      url_(nullptr),
      first_(nullptr),
      length_(0),
      can_reopen_(false),
      fetcher_count_(0),
      contiguous_(0),
      uses_(0),
      cuts_(0),
      aborted_(false),
      quit_(false) {
  validator_[0] = 0;
  for (int i = 0; i < kFetchers; ++i) {
    fetchers_[i] = Fetcher{this, i, nullptr, nullptr, nullptr, 0, 0, 0, false, 0, S_OK, false, 0, nullptr};
  }
}

ReaderDownload::~ReaderDownload() {
  StopFetchers();
  for (Fetcher& fetcher : fetchers_) {
    if (fetcher.response != first_) delete fetcher.response;
    delete[] fetcher.buffer;
  }
  delete first_;
  delete[] url_;
}

void ReaderDownload::StopFetchers() {
  {
    platform::AutoSlimLock hold(&lock_);
    quit_ = true;
    for (Fetcher& fetcher : fetchers_) {
      if (fetcher.response != nullptr) fetcher.response->Interrupt();
      if (fetcher.opening != nullptr) fetcher.opening->Interrupt();
    }
  }
  wake_.WakeAll();
  for (Fetcher& fetcher : fetchers_) {
    if (fetcher.thread != nullptr) platform::JoinThread(fetcher.thread);
    fetcher.thread = nullptr;
  }
}

HRESULT ReaderDownload::Start(HttpResponse* first, const BYTE* head, DWORD count, const WCHAR* url,
                              const WCHAR* user, const WCHAR* password) {
  first_ = first;
  length_ = first->Length();
  can_reopen_ = first->CanReopen();
  lstrcpynW(validator_, first->FinalAnswer().validator, 256);
  int chars = lstrlenW(url) + 1;
  url_ = new (std::nothrow) WCHAR[chars];
  if (url_ == nullptr || !user_.Set(user) || !password_.Set(password) || !cache_.Init()) return E_OUTOFMEMORY;
  lstrcpynW(url_, url, chars);
  fetcher_count_ = can_reopen_ ? kFetchers : 1;
  for (int i = 0; i < fetcher_count_; ++i) {
    fetchers_[i].buffer = new (std::nothrow) BYTE[kFetchBytes];
    if (fetchers_[i].buffer == nullptr) return E_OUTOFMEMORY;
  }
  cache_.Store(0, head, count, -1);
  contiguous_ = count;
  Fetcher& reading = fetchers_[0];
  reading.response = first;
  reading.position = count;
  reading.wanted_until = kReadAheadBytes;
  for (int i = 0; i < fetcher_count_; ++i) {
    fetchers_[i].thread = platform::StartThread(&ReaderDownload::Run, &fetchers_[i]);
    if (fetchers_[i].thread == nullptr) {
      StopFetchers();
      return E_FAIL;
    }
  }
  return S_OK;
}

ULONGLONG ReaderDownload::Available() {
  platform::AutoSlimLock hold(&lock_);
  return contiguous_;
}

DWORD ReaderDownload::Run(void* fetcher) {
  auto* self = static_cast<Fetcher*>(fetcher);
  self->owner->Fetch(self);
  return 0;
}

HRESULT ReaderDownload::OpenFor(Fetcher* fetcher, ULONGLONG position, HttpResponse** opened) {
  *opened = nullptr;
  auto* response = new (std::nothrow) HttpResponse(session_);
  if (response == nullptr) return E_OUTOFMEMORY;
  {
    platform::AutoSlimLock hold(&lock_);
    if (quit_ || fetcher->move) {
      delete response;
      return E_ABORT;
    }
    fetcher->opening = response;  // a move or a stop interrupts it while it waits
  }
  response->SetWindow(kWindowBytes);
  HRESULT hr = S_OK;
  if (can_reopen_) {
    hr = response->OpenAt(*first_, position);
  } else {
    // Without ranges only a new GET from the start has the bytes again, and only when it
    // serves the same version.
    hr = response->Open(url_, user_.Get(), password_.Get());
    if (SUCCEEDED(hr) && (!response->HasLength() || response->Length() != length_ ||
                          !SameText(response->FinalAnswer().validator, validator_))) {
      hr = HRESULT_FROM_WIN32(ERROR_HTTP_INVALID_SERVER_RESPONSE);
    }
  }
  {
    platform::AutoSlimLock hold(&lock_);
    fetcher->opening = nullptr;
  }
  if (FAILED(hr)) {
    delete response;
    return hr == E_FAIL ? HRESULT_FROM_WIN32(ERROR_INTERNET_CANNOT_CONNECT) : hr;
  }
  *opened = response;
  return S_OK;
}

void ReaderDownload::Fetch(Fetcher* fetcher) {
  platform::AutoSlimLock hold(&lock_);
  for (;;) {
    if (quit_) return;
    if (fetcher->move) {
      fetcher->move = false;
      ULONGLONG position = fetcher->move_to;
      HttpResponse* old = fetcher->response;
      fetcher->response = nullptr;
      fetcher->position = position;
      fetcher->failure = S_OK;
      cache_.Release(fetcher->index);
      lock_.Unlock();
      if (old == first_) {
        old->Close();
      } else {
        delete old;
      }
      HttpResponse* opened = nullptr;
      HRESULT hr = OpenFor(fetcher, position, &opened);
      lock_.Lock();
      if (quit_ || fetcher->move) {
        // Another read wanted it elsewhere meanwhile, or the reader is going.
        lock_.Unlock();
        delete opened;
        lock_.Lock();
        continue;
      }
      fetcher->response = opened;
      fetcher->failure = hr;
      if (aborted_ && opened != nullptr) opened->Abort();
      wake_.WakeAll();
      continue;
    }
    HttpResponse* response = fetcher->response;
    if (response == nullptr || fetcher->failure != S_OK || fetcher->position >= length_ ||
        fetcher->position >= fetcher->wanted_until || aborted_) {
      wake_.Wait(&lock_);
      continue;
    }
    // Where these bytes go, whatever a move asks meanwhile: they are the body's all the same.
    const ULONGLONG at = fetcher->position;
    lock_.Unlock();
    DWORD got = 0;
    HRESULT failure = S_OK;
    HttpResponse::ReadEnd end = response->Read(fetcher->buffer, kFetchBytes, &got, &failure, /*whole=*/false);
    lock_.Lock();
    switch (end) {
      case HttpResponse::ReadEnd::kBytes:
        if (got > length_ - at) got = static_cast<DWORD>(length_ - at);
        cache_.Store(at, fetcher->buffer, got, fetcher->index);
        if (at <= contiguous_ && at + got > contiguous_) contiguous_ = at + got;
        if (!fetcher->move) fetcher->position = at + got;
        break;
      case HttpResponse::ReadEnd::kEnd:
        // The response ends a body short of its length only when aborted.
        if (!fetcher->move && at < length_) fetcher->failure = E_ABORT;
        break;
      case HttpResponse::ReadEnd::kFailed:
        if (!fetcher->move) fetcher->failure = failure;
        break;
      case HttpResponse::ReadEnd::kInterrupted:
        // A move or a stop: the loop's top takes it. The response itself is dropped.
        if (!fetcher->move && !quit_) response->EndInterrupt();
        break;
    }
    wake_.WakeAll();
  }
}

void ReaderDownload::MoveTo(Fetcher* fetcher, ULONGLONG position) {
  fetcher->move = true;
  fetcher->move_to = position;
  fetcher->wanted_until = position;  // the read that moves it says how far
  fetcher->since = position;
  fetcher->failure = S_OK;
  fetcher->failure_told = false;
  if (fetcher->response != nullptr) fetcher->response->Interrupt();
  if (fetcher->opening != nullptr) fetcher->opening->Interrupt();
}

ReaderDownload::Fetcher* ReaderDownload::Serve(ULONGLONG position) {
  for (int i = 0; i < fetcher_count_; ++i) {
    Fetcher& fetcher = fetchers_[i];
    if (!fetcher.move && fetcher.response == nullptr && fetcher.failure == S_OK) continue;  // idle
    ULONGLONG at = fetcher.move ? fetcher.move_to : fetcher.position;
    if (at <= position && position - at < kNearBytes) {
      if (!fetcher.move && fetcher.failure != S_OK && fetcher.failure_told && !aborted_) {
        MoveTo(&fetcher, can_reopen_ ? cache_.FetchStart(position) : 0);
      }
      return &fetcher;
    }
  }
  if (!can_reopen_) {
    // One fetcher, in order: ahead of it a read waits; behind it, it starts again.
    Fetcher* only = &fetchers_[0];
    if (position < only->position || only->failure != S_OK) MoveTo(only, 0);
    return only;
  }
  // An idle fetcher first, else the one a read relied on least recently.
  Fetcher* chosen = nullptr;
  for (int i = 0; i < fetcher_count_; ++i) {
    Fetcher& fetcher = fetchers_[i];
    bool idle = !fetcher.move && fetcher.response == nullptr;
    if (idle) {
      chosen = &fetcher;
      break;
    }
    if (chosen == nullptr || fetcher.used < chosen->used) chosen = &fetcher;
  }
  // A parser that jumps (a seek, a search by bisection) often reads just behind where it
  // landed next: the move starts a block early, unless that block is held.
  ULONGLONG start = cache_.FetchStart(position);
  const ULONGLONG block = ReaderCache::kBlockBytes;
  if (start % block == 0 && start >= block && !cache_.Holds(start - 1))
    start = cache_.FetchStart(start - block);
  MoveTo(chosen, start);
  return chosen;
}

ULONGLONG ReaderDownload::WantedUntil(const Fetcher& fetcher, ULONGLONG end) {
  const ULONGLONG followed = end > fetcher.since ? end - fetcher.since : 0;
  const ULONGLONG ahead = kWindowBytes + 2 * followed;
  return end + (ahead < kReadAheadBytes ? ahead : kReadAheadBytes);
}

LONG ReaderDownload::Cuts() {
  platform::AutoSlimLock hold(&lock_);
  return cuts_;
}

HRESULT ReaderDownload::Read(ULONGLONG position, DWORD size, BYTE* out, DWORD* got, LONG cuts_seen) {
  *got = 0;
  if (position >= length_) return S_FALSE;
  HRESULT end = S_OK;
  if (size > length_ - position) {
    size = static_cast<DWORD>(length_ - position);
    end = S_FALSE;
  }
  platform::AutoSlimLock hold(&lock_);
  const LONG cuts = cuts_seen;
  DWORD done = 0;
  for (;;) {
    done += cache_.Copy(position + done, out + done, size - done);
    if (done == size) break;
    if (cuts_ != cuts) return VFW_E_WRONG_STATE;
    if (aborted_) return E_ABORT;
    const ULONGLONG at = position + done;
    Fetcher* fetcher = Serve(at);
    if (!fetcher->move && fetcher->failure != S_OK && fetcher->position <= at) {
      // This read fails with the transfer; the next one that needs these bytes asks again
      // (a server that failed for a while may answer now).
      fetcher->failure_told = true;
      return fetcher->failure;
    }
    fetcher->wanted_until = Larger(fetcher->wanted_until, WantedUntil(*fetcher, at + (size - done)));
    fetcher->used = ++uses_;
    wake_.WakeAll();
    wake_.Wait(&lock_);
  }
  // Reads served from what a fetcher brought keep it going, and keep it from being the
  // one moved away for a read elsewhere.
  bool wanted = false;
  for (int i = 0; i < fetcher_count_; ++i) {
    Fetcher& fetcher = fetchers_[i];
    if (fetcher.move || fetcher.response == nullptr || fetcher.position < position) continue;
    if (fetcher.position > position + size && fetcher.position - (position + size) > kReadAheadBytes)
      continue;
    fetcher.used = ++uses_;
    const ULONGLONG until = WantedUntil(fetcher, position + size);
    if (fetcher.wanted_until < until) {
      fetcher.wanted_until = until;
      wanted = true;
    }
  }
  if (wanted) wake_.WakeAll();
  *got = done;
  return end;
}

void ReaderDownload::CutWaits() {
  {
    platform::AutoSlimLock hold(&lock_);
    ++cuts_;
  }
  wake_.WakeAll();
}

void ReaderDownload::Abort() {
  {
    platform::AutoSlimLock hold(&lock_);
    aborted_ = true;
    for (Fetcher& fetcher : fetchers_) {
      if (fetcher.response != nullptr) fetcher.response->Abort();
      if (fetcher.opening != nullptr) fetcher.opening->Abort();
    }
  }
  wake_.WakeAll();
}
