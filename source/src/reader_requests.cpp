/*
 * Serves sample requests from a ReaderDownload in the background. Queue appends an Item to queued_
 * and starts the worker at the first request; Serve takes items one by one, reads without the lock
 * and puts them on done_, where WaitForNext collects them. lock_ guards the lists, the busy count
 * and the flags, and wake_ serves the worker and the waiting callers alike. A queued item holds a
 * reference to its sample until WaitForNext passes it on or the destructor releases it.
 */
#include "source/reader_requests.h"

#include <new>

#include "source/reader_download.h"

namespace {

constexpr REFERENCE_TIME kUnitsPerByte = 10000000;  // sample times count bytes in 100 ns units

}  // namespace

ReaderRequests::ReaderRequests()
    : download_(nullptr), queued_(nullptr), done_(nullptr), busy_(0), flushing_(false), quit_(false),
      thread_(nullptr) {}

ReaderRequests::~ReaderRequests() {
  {
    platform::AutoSlimLock hold(&lock_);
    quit_ = true;
  }
  // A read waiting in the download must be cut, or the join below would wait for its bytes. The
  // lists are freed only after the join, since the worker still moves items.
  if (download_ != nullptr) download_->CutWaits();
  wake_.WakeAll();
  if (thread_ != nullptr) platform::JoinThread(thread_);
  Item* lists[] = {queued_, done_};
  for (Item* item : lists) {
    while (item != nullptr) {
      Item* next = item->next;
      item->sample->Release();
      delete item;
      item = next;
    }
  }
}

void ReaderRequests::SetDownload(ReaderDownload* download) {
  platform::AutoSlimLock hold(&lock_);
  download_ = download;
}

void ReaderRequests::Append(Item** head, Item* item) {
  item->next = nullptr;
  while (*head != nullptr) head = &(*head)->next;
  *head = item;
}

ReaderRequests::Item* ReaderRequests::PopFront(Item** head) {
  Item* item = *head;
  if (item != nullptr) *head = item->next;
  return item;
}

HRESULT ReaderRequests::ReadInto(ReaderDownload* download, IMediaSample* sample, LONG cuts_seen) {
  if (sample == nullptr) return E_POINTER;
  if (download == nullptr) return VFW_E_NOT_CONNECTED;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  BYTE* buffer = nullptr;
  if (FAILED(sample->GetTime(&start, &stop)) || FAILED(sample->GetPointer(&buffer))) return E_INVALIDARG;
  if (start < 0 || stop < start) return E_INVALIDARG;
  const LONGLONG position = start / kUnitsPerByte;
  // Start 20480000000 and stop 61440000000 mean position 2048 and length 6144 - 2048 = 4096.
  const LONGLONG length = stop / kUnitsPerByte - position;
  // Besides guarding the buffer, this bounds length by a LONG, so the cast to DWORD below loses
  // nothing.
  if (length > sample->GetSize()) return E_INVALIDARG;
  DWORD got = 0;
  HRESULT hr =
      download->Read(static_cast<ULONGLONG>(position), static_cast<DWORD>(length), buffer, &got, cuts_seen);
  sample->SetActualDataLength(SUCCEEDED(hr) ? static_cast<LONG>(got) : 0);
  if (hr == S_FALSE) {
    // The sample's times say what it holds.
    REFERENCE_TIME end = (position + got) * kUnitsPerByte;
    sample->SetTime(&start, &end);
  }
  return hr;
}

HRESULT ReaderRequests::Queue(IMediaSample* sample, DWORD_PTR user) {
  if (sample == nullptr) return E_POINTER;
  auto* item = new (std::nothrow) Item{sample, user, S_OK, 0, nullptr};
  if (item == nullptr) return E_OUTOFMEMORY;
  {
    platform::AutoSlimLock hold(&lock_);
    if (flushing_) {
      delete item;
      return VFW_E_WRONG_STATE;
    }
    if (download_ == nullptr) {
      delete item;
      return VFW_E_NOT_CONNECTED;
    }
    if (thread_ == nullptr) {
      // The new thread blocks on lock_ until this call lets go, and by then the item is queued.
      thread_ = platform::StartThread(&ReaderRequests::Run, this);
      if (thread_ == nullptr) {
        delete item;
        return E_OUTOFMEMORY;
      }
    }
    // Taken only once nothing can fail any more, so a refused request leaves the sample's count as
    // it was.
    sample->AddRef();
    Append(&queued_, item);
  }
  wake_.WakeAll();
  return S_OK;
}

DWORD ReaderRequests::Run(void* self) {
  static_cast<ReaderRequests*>(self)->Serve();
  return 0;
}

void ReaderRequests::Serve() {
  platform::AutoSlimLock hold(&lock_);
  for (;;) {
    if (quit_) return;
    Item* item = PopFront(&queued_);
    if (item == nullptr) {
      wake_.Wait(&lock_);
      continue;
    }
    // During the read the item is in neither list; busy_ is what tells WaitForNext and BeginFlush
    // that it exists.
    ++busy_;
    ReaderDownload* download = download_;
    // Taken under the lock that BeginFlush holds while it cuts: a flush from now on cuts
    // this read short, however soon it comes.
    item->cuts_seen = download != nullptr ? download->Cuts() : 0;
    lock_.Unlock();
    item->result = ReadInto(download, item->sample, item->cuts_seen);
    lock_.Lock();
    --busy_;
    // A read a flush cut short fails as the flush's requests do.
    if (flushing_ && FAILED(item->result)) item->result = VFW_E_WRONG_STATE;
    Append(&done_, item);
    wake_.WakeAll();
  }
}

// A failed read still delivers its sample along with the error. VFW_E_WRONG_STATE can come with a
// flushed sample or, once a flush has nothing left, with none; *sample tells which.
HRESULT ReaderRequests::WaitForNext(DWORD timeout_ms, IMediaSample** sample, DWORD_PTR* user) {
  if (sample == nullptr || user == nullptr) return E_POINTER;
  *sample = nullptr;
  *user = 0;
  const DWORD start = GetTickCount();
  platform::AutoSlimLock hold(&lock_);
  for (;;) {
    if (Item* item = PopFront(&done_)) {
      *sample = item->sample;  // the caller takes the queue's reference
      *user = item->user;
      HRESULT result = item->result;
      delete item;
      return result;
    }
    if (flushing_ && busy_ == 0 && queued_ == nullptr) return VFW_E_WRONG_STATE;
    // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
    // Counting from the start keeps wakes meant for others from extending the timeout.
    DWORD waited = GetTickCount() - start;
    if (timeout_ms != INFINITE && waited >= timeout_ms) return VFW_E_TIMEOUT;
    if (timeout_ms == INFINITE) {
      wake_.Wait(&lock_);
    } else {
      wake_.WaitFor(&lock_, timeout_ms - waited);
    }
  }
}

void ReaderRequests::BeginFlush() {
  {
    ReaderDownload* download = nullptr;
    platform::AutoSlimLock hold(&lock_);
    flushing_ = true;
    // Queued requests are moved to done_ rather than dropped, so their samples still come back
    // through WaitForNext.
    while (Item* item = PopFront(&queued_)) {
      item->result = VFW_E_WRONG_STATE;
      item->sample->SetActualDataLength(0);
      Append(&done_, item);
    }
    download = busy_ > 0 ? download_ : nullptr;
    // The download's own lock is taken inside lock_ here and in Serve; taking the two in the
    // opposite order elsewhere could deadlock.
    if (download != nullptr) download->CutWaits();
  }
  wake_.WakeAll();
}

void ReaderRequests::EndFlush() {
  platform::AutoSlimLock hold(&lock_);
  flushing_ = false;
}
