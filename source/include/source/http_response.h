// HttpResponse: the one owner of the HTTP exchange behind a loaded URL. It opens the
// request (Open), reads the body into the caller's buffers (Read), is interrupted and
// resumed for Stop and Run, can be aborted, and knows the response's length and
// validators. When the body breaks off and the server allows it, it reopens the final
// URL with a Range request and splices the rest on, so a reader sees one unbroken body.
//
// A live stream (a body without a length) can be asked to reconnect (LiveOptions): when
// it ends or breaks, the URL is opened again with a growing back-off, and the reader sees
// the new answer's bytes follow the old ones (TakeReopened tells where). Asked for, the
// requests carry "Icy-MetaData: 1", and MetadataInterval says how the server interleaves it.
//
// Each Read ends in one of four ways:
// - kBytes: bytes were read (a failure or the end that follows them comes with the next
//   Read, so nothing read is lost);
// - kEnd: the body has ended normally (its Content-Length reached, the last chunk, the
//   close of a body without a length), or the transfer was aborted;
// - kFailed: the body broke off and could not be resumed; the failure's HRESULT
//   (HRESULT_FROM_WIN32 of a WinINet code) comes with it, and every later Read fails
//   the same way;
// - kInterrupted: Interrupt cut a wait short; the bytes already read are kept and the
//   next Read after EndInterrupt hands them out first.
//
// Threads: Open on the loading thread, Read on the reader's (the pin's worker), never at
// once (the filter opens only while stopped). Interrupt, EndInterrupt and Abort come from any
// thread and never wait for the network. Content lengths are read by any thread.
//
// The session is asynchronous (see RequestCompletion): every call that waits for the
// server goes pending and is waited for here, where Interrupt and Abort end the wait.
#pragma once

#include <atomic>

#include "platform/platform.h"
#include "source/chunk_decoder.h"
#include "source/final_head.h"
#include "source/head_fields.h"
#include "source/request_completion.h"
#include "source/secret_text.h"
#include "source/url_target.h"

class BodyHead;

class HttpResponse {
 public:
  enum class ReadEnd { kBytes, kEnd, kFailed, kInterrupted };

  // Reload, keep the connection, no cached copy (Pragma: no-cache), nothing written to a
  // disk cache, and redirects followed by us.
  static constexpr DWORD kRequestFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_KEEP_CONNECTION |
                                         INTERNET_FLAG_PRAGMA_NOCACHE | INTERNET_FLAG_NO_CACHE_WRITE |
                                         INTERNET_FLAG_NO_AUTO_REDIRECT;
  // Redirects followed before Open gives up.
  static constexpr int kMaxRedirects = 10;
  // Limits on the network waits: establishing a connection, and a server that sends
  // nothing while a call waits for it in the body, or that has not sent a whole head this
  // long after the request went out.
  static constexpr DWORD kConnectTimeoutMs = 60000;
  static constexpr DWORD kReceiveTimeoutMs = 30000;
  // Resuming: attempts in a row, and the first and longest wait before one.
  static constexpr int kMaxResumeAttempts = 5;
  static constexpr DWORD kFirstResumeDelayMs = 250;
  static constexpr DWORD kMaxResumeDelayMs = 4000;
  // Reconnecting a live stream: the first and longest wait before an attempt.
  static constexpr DWORD kFirstReconnectDelayMs = 500;
  static constexpr DWORD kMaxReconnectDelayMs = 30000;
  // The most of an error answer's body read for its reason, and how long it may take.
  static constexpr DWORD kMaxReasonBytes = 512;
  static constexpr DWORD kReasonTimeoutMs = 2000;
  static constexpr DWORD kMaxReasonChars = 120;
  // Room for the first request's extra fields: the metadata's, a Range and an If-Range.
  static constexpr DWORD kMaxFirstHeaderChars = 400;

  // What a live stream asks for; set before Open.
  struct LiveOptions {
    bool metadata = false;   // ask for ICY metadata
    bool reconnect = false;  // reopen a body without a length that ends or breaks
    ULONG max_attempts = 0;  // reconnect attempts in a row before it fails; 0: for ever
  };
  // Told, on Read's thread, that a live stream dropped (before the waits to reopen it).
  class DropObserver {
   public:
    // `reason`: S_OK when the server ended the body, else the failure.
    virtual void StreamDropped(HRESULT reason) = 0;

   protected:
    ~DropObserver() = default;
  };
  // The longest URL kept, in characters.
  static constexpr int kMaxUrlChars = UrlTarget::kMaxUrlChars;

  // `session` is the filter's asynchronous session (not owned).
  explicit HttpResponse(HINTERNET session);
  ~HttpResponse();
  HttpResponse(const HttpResponse&) = delete;
  HttpResponse& operator=(const HttpResponse&) = delete;

  // Before Open. `observer` (not owned, may be null) outlives the response's Reads.
  void SetLiveOptions(const LiveOptions& options, DropObserver* observer);
  // Before Open or OpenAt: each answer is asked for at most `bytes` of the body, by Range
  // requests, the next one once its bytes are read, so that a response closed early
  // leaves little unread behind it (some clients read the rest of a body before they let
  // its request go). Open asks for the first `bytes` only; a server that sends the whole
  // body (200), or a part no other could follow (no length, no validator), has the
  // response read it whole. 0: one answer to the end (the default).
  void SetWindow(ULONGLONG bytes) { window_ = bytes; }
  // Before Open: ask for the body from byte `start` on, if the resource is still the
  // version `validator` names (a strong ETag or a Last-Modified date, at most 255
  // characters; copied). Open then takes a part from there (Start() is `start`) or a 200's
  // whole body (Start() is 0), and fails with INETSOURCE_E_START_REFUSED on a 416 or a
  // part that is not the one asked for (RangeOpener checks it). 0: from the start.
  void SetStart(ULONGLONG start, const WCHAR* validator);
  // Where the body the Reads give starts in the resource: the start asked for when the
  // server sent that part, else 0. Fixed by Open.
  ULONGLONG Start() const { return start_; }

  // Opens the URL and waits for the final response's head: S_OK for a success status
  // carrying a body; E_FAIL otherwise, with FailureText saying why (an error status's
  // text/plain body adds its first line: "HTTP 403 Forbidden: max listeners reached"). The credentials
  // (either may be null) go to the server of the URL, and to no other host; the URL's
  // own user name and password are used when none is given. Once only.
  HRESULT Open(const WCHAR* url, const WCHAR* user, const WCHAR* password);
  // Sets this response up to read, from `position` on, the resource `opened` (a response
  // whose Open succeeded) serves: its final URL, credentials and version. Nothing goes
  // out yet: the first Read asks for the rest with a Range request (see RangeOpener) and
  // reads on as after a break, so a refused or failed answer comes as its kFailed end.
  // E_FAIL when that resource cannot be reopened at a position (CanReopen) or `position`
  // lies past its end. Once only, instead of Open.
  HRESULT OpenAt(const HttpResponse& opened, ULONGLONG position);
  // Whether the resource can be read from any position (OpenAt can succeed): a length,
  // ranges and a validator.
  bool CanReopen() const;
  // The final answer's head; meaningful once Open or OpenAt succeeded.
  const FinalHead& FinalAnswer() const { return head_; }
  // Why Open failed, in words ("HTTP 404 Not Found", "host not found", ...); empty
  // before a failure.
  const WCHAR* FailureText() const { return failure_text_; }

  // Reads up to `size` bytes into `data` (see the ways a Read ends above). `*read` gets
  // the count, `*failure` the failure of a kFailed end (S_OK otherwise).
  // `whole`: fills all of `size` unless the body ends or fails first; otherwise returns
  // as soon as it has bytes and the client holds no more at once.
  ReadEnd Read(BYTE* data, DWORD size, DWORD* read, HRESULT* failure, bool whole = true);

  // Closes the request of a body that has ended: the Read after the last bytes does it,
  // and this when no such Read comes (the reader stopped first). Read's thread, or while
  // no Read runs.
  void CloseIfEnded();

  // Closes the request, whatever its state: the body ends here, and later Reads end. Read's
  // thread, or while no Read runs.
  void Close();

  // Ends waits at once, now and until EndInterrupt: the filter is stopping.
  void Interrupt();
  void EndInterrupt();
  // Ends the transfer: the bytes read so far are handed out, then the body ends and the
  // request is closed. False when the body had already ended or failed.
  bool Abort();

  // The body's length from Content-Length (the whole resource's for a resumed body), and
  // whether the server sent one.
  bool HasLength() const { return has_length_.load(); }
  ULONGLONG Length() const { return length_.load(); }
  // Body bytes taken from the server since Open, over every answer (metadata included).
  ULONGLONG BodyBytes() const { return taken_.load(); }
  // Whether Abort ended the body.
  bool Aborted() const { return aborted_.load(); }

  // The current answer's head: the client's, or the ICY head it left in the body. Read's
  // thread (or while no Read runs), while the body is open.
  const HeadFields& Fields() const;
  // Audio bytes between the current answer's metadata blocks: its icy-metaint when
  // metadata was asked for, else 0.
  DWORD MetadataInterval() const { return live_.metadata ? head_.metaint : 0; }
  // After a Read that gave bytes: whether they are the first of an answer reopened after a
  // drop, how long the gap was and how many attempts it took. Reading clears it.
  bool TakeReopened(DWORD* gap_ms, ULONG* attempts);

 private:
  // Where the exchange stands.
  enum class Phase {
    kClosed,        // nothing open (before Open, or after a failed Open)
    kReading,       // the body is being read from request_
    kResuming,      // the body broke off; the next attempt is to be made
    kReconnecting,  // a live stream dropped; it is to be opened again
    kSending,       // a resumed request was sent and has not answered yet
    kEnded,         // the body ended normally, or was aborted
    kFailed,        // the body broke off for good; failure_ says why
  };
  // What one step of reading the body gave.
  enum class Step {
    kData,         // bytes were read
    kEndOfBody,    // the body's end (WinINet's: the length tells whether it is the real one)
    kBroken,       // the body broke off; the phase says what comes next
    kResumed,      // a resumed answer was accepted; reading goes on
    kInterrupted,  // a wait was cut short
  };

  // Opening (http_response_open.cpp). StartRequest connects, opens a request with
  // completion_ as its context and sends it (false with the error in GetLastError;
  // *pending when the send went pending); SendAndWait also waits for the head (a failure
  // sets the failure text and closes the request); ReadHead checks the final head's
  // status and takes it into head_. Head: the final answer's fields, the client's or
  // body_head_.
  bool StartRequest(const UrlTarget& target, const WCHAR* extra_headers, bool* pending);
  // From the final_ target on: sends `extra_headers` (or none), follows redirects, reads
  // the final head and takes a head out of the body where one is; the body is then read
  // from position 0.
  HRESULT SendFollowingRedirects(const WCHAR* extra_headers);
  // The fields every GET carries: the metadata's, or none.
  const WCHAR* GetHeaders() const;
  // The first request's: those and, with a start asked for, its Range and If-Range, or
  // with a window the first window's Range, into `text` of `chars` characters; null for
  // none or when they do not fit.
  const WCHAR* FirstHeaders(WCHAR* text, DWORD chars) const;
  // Takes the answer to the first window's request: a part from 0 of a known total, with a
  // validator, or a whole body. False when the body is to be asked for whole instead.
  bool TakeFirstWindow();
  // Drops the first window's answer and asks for the whole body instead.
  HRESULT AskWhole();
  // Sends the request for the rest of the body from the next window on.
  void NextWindow();
  HRESULT SendAndWait(const UrlTarget& target, const WCHAR* extra_headers);
  bool ReadHead();
  const HeadFields& Head() const;
  void SetFailureFromError(DWORD error);
  // The completion for the next request, made when there is none; false without memory.
  bool EnsureCompletion();
  // Waits for the answer to a sent request: within the receive time-out of its going out,
  // however the server paces its head; connecting has its own time-out before that.
  RequestCompletion::CallEnd AwaitAnswer(DWORD* error);

  // Heads in the body (http_response_body_head.cpp). ReadPastInterimAnswers: when the
  // client's head is an interim answer, reads the final one from the body into
  // body_head_ and keeps what follows it (false, with the failure text, when there is
  // none); FrameKeptBody then frames those kept bytes as that head says. TakeBodyHead, for
  // a head that may be made up: takes the rest of an ICY head off the start of the body,
  // and keeps the stream after it, or all of the body when it starts otherwise.
  // ForgetBodyHead drops a body head and what was kept behind it. HeadTimeLeft: what is
  // left of the receive time-out since the request went out.
  bool ReadPastInterimAnswers();
  void FrameKeptBody();
  void TakeBodyHead();
  void ForgetBodyHead();
  DWORD HeadTimeLeft() const;

  // Reading (http_response.cpp). ReadStep's wait for the server is bounded by `timeout_ms`.
  Step ReadStep(BYTE* data, DWORD size, DWORD* read, DWORD timeout_ms = kReceiveTimeoutMs);
  void Break(DWORD error);
  void Fail(HRESULT failure);
  void CloseRequest();
  void Keep(const BYTE* data, DWORD size);

  // Reopening at position_ (http_response_resume.cpp), after a break or for OpenAt:
  // Reconnect waits its back-off and sends the Range request; CheckReopened waits for the
  // answer and takes it or not.
  Step Reconnect();
  Step CheckReopened();
  // After the first request's final head, with a start asked for: takes a part that is
  // the one asked for (the resource's length and position from it), or a whole body;
  // false, with the failure text, for any other part.
  bool TakeStartAnswer();

  // Live streams (http_response_live.cpp). CanReconnect: the body is a live one asked to
  // reconnect; Drop starts that; ReconnectLive waits its back-off and opens the URL again.
  // AppendReason: the first line of an error answer's text/plain body.
  bool CanReconnect() const;
  void Drop(HRESULT reason);
  Step ReconnectLive();
  void AppendReason();

  // Replaces request_ and completion_, carrying an interrupt over.
  void Install(HINTERNET connection, HINTERNET request, RequestCompletion* completion);

  const HINTERNET session_;  // the filter's session, not owned

  // Fixed by Open.
  UrlTarget origin_;                   // the URL's server: server credentials go only to it
  UrlTarget final_;                    // where the final response came from (after redirects)
  SecretText user_;                    // server credentials, or none
  SecretText password_;                // wiped when freed
  WCHAR final_url_[kMaxUrlChars + 1];  // the URL the final response came from (after redirects)
  FinalHead head_;                     // the final answer's head, once read
  bool body_seen_;                     // a body byte came from the server (any attempt)
  BodyHead* body_head_;                // the final head when it came in the body (owned), or null
  bool dechunk_;                       // the body's chunked framing is taken off here (chunks_)
  ChunkDecoder chunks_;                // where that stands
  DWORD head_since_;                   // when the request went out (GetTickCount), for the head's time
  WCHAR failure_text_[256];            // why Open failed, in words
  WCHAR url_[kMaxUrlChars + 1];        // the URL Open was given: a reconnect starts there again
  LiveOptions live_;                   // what a live stream asks for
  DropObserver* observer_;             // told of drops, or null; not owned
  BodyHead* icy_head_;                 // the rest of an ICY head taken off the body (owned), or null
  ULONGLONG start_asked_;              // SetStart's position, until Open has asked for it; 0: none
  WCHAR start_validator_[256];         // SetStart's validator
  ULONGLONG start_;                    // where the body read starts in the resource (a part's first byte)

  // The open request. Read's thread only, but for completion_, which Interrupt reaches
  // under interrupt_lock_.
  HINTERNET connection_;                      // from InternetConnectW, or null
  HINTERNET request_;                         // from HttpOpenRequestW, or null
  RequestFields request_fields_;              // request_'s head fields
  RequestCompletion* completion_;             // request_'s completion (our reference), or null
  DWORD available_;                           // bytes request_'s last query reported, not read since
  platform::CriticalSection interrupt_lock_;  // leaf lock: completion_'s replacement against Interrupt
  std::atomic<bool> interrupted_;             // Interrupt called and EndInterrupt not since
  std::atomic<bool> aborted_;                 // Abort called: the body ends once what was read is out

  // Progress, Read's thread only.
  std::atomic<Phase> phase_;  // where the exchange stands; written by Open and Read, read by Abort
  ULONGLONG position_;        // body bytes taken from the server so far (the next Range start)
  DWORD break_error_;         // the WinINet error that broke the body off, while resuming
  int attempts_;              // resume attempts in a row without progress
  bool reopen_at_once_;       // the next Reconnect sends without a back-off (OpenAt's)
  ULONGLONG window_;          // the most of the body one answer is asked for; 0: all of it
  ULONGLONG until_;           // with a window: where the current answer's bytes end
  HRESULT failure_;           // the failure of kFailed
  BYTE* kept_;                // bytes read but not handed out (an interrupted Read's, or the
                              // stream behind a head taken off the body); owned, or null
  DWORD kept_size_;           // how many
  // A live stream's drop and return, Read's thread only.
  HRESULT drop_reason_;           // why it dropped: S_OK when the server ended it
  DWORD dropped_at_;              // when (GetTickCount)
  ULONG live_attempts_;           // attempts to reopen it since the drop
  bool reopened_;                 // the next bytes handed out are the first of a reopened answer
  DWORD reopened_gap_ms_;         // how long it was away
  ULONG reopened_after_;          // the attempts it took
  std::atomic<ULONGLONG> taken_;  // body bytes taken from the server since Open, every answer's
  // head_'s length, published for the threads that ask while Open runs.
  std::atomic<bool> has_length_;   // Content-Length known
  std::atomic<ULONGLONG> length_;  // its value
};
