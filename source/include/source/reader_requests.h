// ReaderRequests: the reader's queue of asynchronous reads (IAsyncReader::Request and
// WaitForNext), served by a thread of its own from a ReaderDownload.
//
// A request is a media sample whose times give the byte positions to read (100 ns per
// byte); it is completed with the read's result (S_OK, S_FALSE when the body ends within
// it, or the failure) and its actual data length set, and handed back by WaitForNext.
// While flushing (BeginFlush to EndFlush) new requests are refused with
// VFW_E_WRONG_STATE, queued ones are completed with it, the read under way is cut short,
// and WaitForNext returns VFW_E_WRONG_STATE at once when nothing is left to hand back.
//
// Threads: any. The queue's thread starts with the first request and ends with the object.
#pragma once

#include "platform/platform.h"

class ReaderDownload;

class ReaderRequests {
 public:
  ReaderRequests();
  ~ReaderRequests();
  ReaderRequests(const ReaderRequests&) = delete;
  ReaderRequests& operator=(const ReaderRequests&) = delete;

  // The download reads come from (not owned); null: none loaded. Set while no request
  // is queued or under way (the filter is stopped and the pin not connected).
  void SetDownload(ReaderDownload* download);

  // Reads the bytes `sample`'s times name into it: the work of a request, and of
  // SyncReadAligned; a CutWaits after Cuts() gave `cuts_seen` cuts it short.
  static HRESULT ReadInto(ReaderDownload* download, IMediaSample* sample, LONG cuts_seen);

  HRESULT Queue(IMediaSample* sample, DWORD_PTR user);
  HRESULT WaitForNext(DWORD timeout_ms, IMediaSample** sample, DWORD_PTR* user);
  void BeginFlush();
  void EndFlush();

 private:
  struct Item {
    IMediaSample* sample;  // one reference held
    DWORD_PTR user;        // the caller's value
    HRESULT result;        // the read's, once done
    LONG cuts_seen;        // the download's cuts when the read started
    Item* next;            // the next in its list
  };
  static DWORD Run(void* self);
  void Serve();
  static void Append(Item** head, Item* item);
  static Item* PopFront(Item** head);

  platform::SlimLock lock_;           // guards everything below
  platform::ConditionVariable wake_;  // a request queued or done, a flush, the end
  ReaderDownload* download_;          // where reads come from, or null
  Item* queued_;                      // requests not yet started, oldest first
  Item* done_;                        // requests completed, not yet handed back
  int busy_;                          // requests under way (0 or 1)
  bool flushing_;                     // between BeginFlush and EndFlush
  bool quit_;                         // the thread is to end
  platform::ThreadHandle thread_;     // the queue's thread, or null before the first request
};
