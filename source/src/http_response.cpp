// HttpResponse: reading the body, its end and its failures.
#include "source/http_response.h"

#include <cstring>
#include <new>

#include "source/body_head.h"
#include "source/range_opener.h"

HttpResponse::HttpResponse(HINTERNET session)
    : session_(session),
      origin_(),
      final_(),
      head_(),
      body_seen_(false),
      body_head_(nullptr),
      dechunk_(false),
      head_since_(0),
      connection_(nullptr),
      request_(nullptr),
      request_fields_(nullptr),
      completion_(nullptr),
      available_(0),
      interrupted_(false),
      aborted_(false),
      phase_(Phase::kClosed),
      position_(0),
      break_error_(0),
      attempts_(0),
      reopen_at_once_(false),
      window_(0),
      until_(0),
      failure_(S_OK),
      kept_(nullptr),
      kept_size_(0),
      drop_reason_(S_OK),
      dropped_at_(0),
      live_attempts_(0),
      reopened_(false),
      reopened_gap_ms_(0),
      reopened_after_(0),
      taken_(0),
      has_length_(false),
      length_(0) {
  final_url_[0] = failure_text_[0] = url_[0] = start_validator_[0] = 0;
  start_asked_ = start_ = 0;
  observer_ = nullptr;
  icy_head_ = nullptr;
}

HttpResponse::~HttpResponse() {
  CloseRequest();
  delete[] kept_;
  delete body_head_;
  delete icy_head_;
  WipeText(url_);  // it may name a password
}

void HttpResponse::Install(HINTERNET connection, HINTERNET request, RequestCompletion* completion) {
  connection_ = connection;
  request_ = request;
  request_fields_ = RequestFields(request);
  available_ = 0;
  if (completion == completion_) return;
  RequestCompletion* old = nullptr;
  {
    platform::AutoLock hold(&interrupt_lock_);
    old = completion_;
    completion_ = completion;
    // An Interrupt or Abort that came while no request was open still holds.
    if (completion_ != nullptr && (interrupted_.load() || aborted_.load())) completion_->Interrupt();
  }
  if (old != nullptr) old->Release();
}

void HttpResponse::CloseRequest() {
  // A call still pending on the request ends with the handle; the handle's reference on
  // the completion goes with its last callback. The completion itself stays for the next
  // attempt's waits.
  if (request_ != nullptr) InternetCloseHandle(request_);
  if (connection_ != nullptr) InternetCloseHandle(connection_);
  request_ = nullptr;
  request_fields_ = RequestFields(nullptr);
  connection_ = nullptr;
  available_ = 0;
  if (completion_ != nullptr) {
    // A new request gets a new completion: the closed handle may still report to this one.
    platform::AutoLock hold(&interrupt_lock_);
    completion_->Release();
    completion_ = nullptr;
  }
}

void HttpResponse::Interrupt() {
  interrupted_ = true;
  platform::AutoLock hold(&interrupt_lock_);
  if (completion_ != nullptr) completion_->Interrupt();
}

void HttpResponse::EndInterrupt() {
  interrupted_ = false;
  platform::AutoLock hold(&interrupt_lock_);
  if (completion_ != nullptr && !aborted_.load()) completion_->EndInterrupt();
}

bool HttpResponse::Abort() {
  Phase phase = phase_.load();
  if (phase == Phase::kEnded || phase == Phase::kFailed || aborted_.load()) return false;
  aborted_ = true;
  platform::AutoLock hold(&interrupt_lock_);
  if (completion_ != nullptr) completion_->Interrupt();
  return true;
}

void HttpResponse::Keep(const BYTE* data, DWORD size) {
  if (size == 0) return;
  auto* kept = new (std::nothrow) BYTE[size];
  if (kept == nullptr) {
    // Without room to keep them the bytes would be lost: fail rather than leave a gap.
    Fail(E_OUTOFMEMORY);
    return;
  }
  std::memcpy(kept, data, size);
  delete[] kept_;
  kept_ = kept;
  kept_size_ = size;
}

void HttpResponse::Fail(HRESULT failure) {
  CloseRequest();
  failure_ = failure;
  phase_ = Phase::kFailed;
}

namespace {

// Some WinINets pass a socket's own error through; a host sees WinINet's codes for them.
DWORD AsWinInetError(DWORD error) {
  switch (error) {
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENETRESET:
      return ERROR_INTERNET_CONNECTION_RESET;
    case WSAETIMEDOUT:
      return ERROR_INTERNET_TIMEOUT;
    default:
      return error;
  }
}

}  // namespace

void HttpResponse::Break(DWORD error) {
  error = AsWinInetError(error);
  // Metadata interleaved in a body could not be told apart from a part spliced on.
  if (RangeOpener::CanReopen(head_) && MetadataInterval() == 0 && attempts_ < kMaxResumeAttempts) {
    CloseRequest();
    break_error_ = error;
    phase_ = Phase::kResuming;
    return;
  }
  if (CanReconnect()) {
    Drop(HRESULT_FROM_WIN32(error));
    return;
  }
  Fail(HRESULT_FROM_WIN32(error));
}

void HttpResponse::NextWindow() {
  // Every byte of the answer is read: its request goes with nothing left to drain.
  CloseRequest();
  break_error_ = ERROR_HTTP_INVALID_SERVER_RESPONSE;
  reopen_at_once_ = true;
  phase_ = Phase::kResuming;
}

void HttpResponse::Close() {
  CloseRequest();
  kept_size_ = 0;
  if (phase_.load() != Phase::kFailed) phase_ = Phase::kEnded;
}

void HttpResponse::CloseIfEnded() {
  if (phase_.load() == Phase::kEnded && request_ != nullptr) CloseRequest();
}

HttpResponse::ReadEnd HttpResponse::Read(BYTE* data, DWORD size, DWORD* read, HRESULT* failure, bool whole) {
  *read = 0;
  *failure = S_OK;
  // A body that ended with the last call has its request closed now, once its last bytes
  // are on their way: the close is not on the road to them.
  CloseIfEnded();
  DWORD filled = 0;
  if (kept_size_ > 0) {
    filled = kept_size_ < size ? kept_size_ : size;
    std::memcpy(data, kept_, filled);
    kept_size_ -= filled;
    std::memmove(kept_, kept_ + filled, kept_size_);
  }
  while (filled < size) {
    if (!whole && filled > 0 && available_ == 0) break;
    Phase phase = phase_.load();
    if (phase == Phase::kClosed || phase == Phase::kEnded || phase == Phase::kFailed) break;
    // The bytes of the answer that dropped go out before the waits to reopen it.
    if (phase == Phase::kReconnecting && filled > 0) break;
    if (aborted_.load()) {
      CloseRequest();
      phase_ = Phase::kEnded;
      break;
    }
    DWORD got = 0;
    Step step = Step::kBroken;
    switch (phase) {
      case Phase::kReading: {
        if (dechunk_ && chunks_.Failed()) {
          Break(ERROR_HTTP_INVALID_SERVER_RESPONSE);
          break;
        }
        // Some WinINets read on past the Content-Length's end: the body is counted here.
        DWORD room = size - filled;
        if (has_length_.load()) {
          const ULONGLONG end = window_ > 0 ? until_ : length_.load();
          ULONGLONG left = end > position_ ? end - position_ : 0;
          if (left < room) room = static_cast<DWORD>(left);
        }
        if (room == 0 || (dechunk_ && chunks_.Done())) {
          step = Step::kEndOfBody;
          break;
        }
        step = ReadStep(data + filled, room, &got);
        // Framing that only the chunks' sizes and line ends came in gives no bytes yet.
        if (step == Step::kData && dechunk_) got = chunks_.Decode(data + filled, got);
        break;
      }
      case Phase::kResuming:
        step = Reconnect();
        break;
      case Phase::kSending:
        step = CheckReopened();
        break;
      case Phase::kReconnecting:
        step = ReconnectLive();
        break;
      default:
        break;
    }
    switch (step) {
      case Step::kData:
        filled += got;
        position_ += got;
        attempts_ = 0;  // progress: a later break has its attempts again
        live_attempts_ = 0;
        break;
      case Step::kEndOfBody:
        // WinINet ends a body cut short as if it were whole; the length, or the last
        // chunk, tells them apart. Some end a connection reset before the head was whole
        // as an empty body after a head of its status line alone: an answer that names
        // no length, type or coding and brings nothing is taken as broken off.
        if (window_ > 0 && position_ == until_ && position_ < length_.load()) {
          NextWindow();
        } else if ((has_length_.load() && position_ < length_.load()) || (dechunk_ && !chunks_.Done()) ||
                   (head_.names_nothing && !body_seen_)) {
          Break(ERROR_INTERNET_CONNECTION_ABORTED);
        } else if (CanReconnect()) {
          Drop(S_OK);  // the server ended a live stream
        } else {
          phase_ = Phase::kEnded;
          // With bytes to hand out the request is closed by the next Read, after them.
          if (filled == 0) CloseRequest();
        }
        break;
      case Step::kInterrupted:
        if (aborted_.load()) break;  // the loop's top ends the body
        Keep(data, filled);
        if (phase_.load() == Phase::kFailed) {
          *failure = failure_;
          return ReadEnd::kFailed;
        }
        return ReadEnd::kInterrupted;
      case Step::kBroken:
      case Step::kResumed:
        break;
    }
  }
  if (filled > 0) {
    *read = filled;
    return ReadEnd::kBytes;
  }
  if (phase_.load() == Phase::kFailed) {
    *failure = failure_;
    return ReadEnd::kFailed;
  }
  return ReadEnd::kEnd;
}

HttpResponse::Step HttpResponse::ReadStep(BYTE* data, DWORD size, DWORD* read, DWORD timeout_ms) {
  RequestCompletion* completion = completion_;
  for (;;) {
    // A query left pending, by this fill or by one a stop interrupted. It waits for the
    // server: silence for the receive time-out breaks the body off.
    DWORD error = 0;
    switch (completion->Await({/*interruptible=*/true, timeout_ms, 0}, &error)) {
      case RequestCompletion::CallEnd::kInterrupted:
        return Step::kInterrupted;
      case RequestCompletion::CallEnd::kTimedOut:
        Break(ERROR_INTERNET_TIMEOUT);
        return Step::kBroken;
      case RequestCompletion::CallEnd::kFailed:
        Break(error);
        return Step::kBroken;
      case RequestCompletion::CallEnd::kSucceeded:
        break;
    }
    if (!completion->Arm(/*interruptible=*/true)) return Step::kInterrupted;
    // Bytes a query reported stay readable at once until read: a flowing stream is asked
    // again only once they are taken, not before every sample.
    if (available_ == 0) {
      DWORD available = 0;
      if (!InternetQueryDataAvailable(request_, &available, 0, 0)) {
        error = GetLastError();
        if (error != ERROR_IO_PENDING) {
          Break(error);
          return Step::kBroken;
        }
        completion->MarkPending();
        continue;
      }
      if (available == 0) return Step::kEndOfBody;
      available_ = available;
    }
    DWORD wanted = available_ < size ? available_ : size;
    DWORD got = 0;
    completion->Arm(/*interruptible=*/false);
    if (!InternetReadFile(request_, data, wanted, &got)) {
      error = GetLastError();
      if (error != ERROR_IO_PENDING) {
        Break(error);
        return Step::kBroken;
      }
      // The bytes are there, and the read holds the caller's buffer: wait for it.
      completion->MarkPending();
      if (completion->Await({/*interruptible=*/false, INFINITE, 0}, &error) !=
          RequestCompletion::CallEnd::kSucceeded) {
        Break(error);
        return Step::kBroken;
      }
    }
    // A short read (never expected) has the count asked again.
    available_ = got == wanted ? available_ - got : 0;
    if (got == 0) return Step::kEndOfBody;
    *read = got;
    body_seen_ = true;
    taken_ += got;
    return Step::kData;
  }
}
