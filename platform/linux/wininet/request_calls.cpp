// The request's public calls: each is made at once on a synchronous request, and as far
// as it can go without waiting on an asynchronous one, the rest pending on the runner.
#include <string>
#include <utility>
#include <vector>

#include "wininet/request.h"

namespace wininet {

namespace {

// How long an asynchronous send waits for the answer on the caller's thread before it
// goes pending.
constexpr int kInlineSendMs = 20;
// How long an asynchronous query waits for the socket on the caller's thread before it
// goes pending: a stream that is flowing has its next bytes within this, and answering
// on the caller's thread saves the two thread switches of a pending call. A stream that
// is not (a query went pending, and the next, which asks for the count the pending one
// did not write, is all that was answered since: a radio stream between its packets) is
// not waited for: the wait would only add a wake-up to every packet.
constexpr int kInlineQueryMs = 1;
constexpr int kFlowingAfterAnswers = 2;

}  // namespace

bool Request::BeginCall() {
  if (busy_.exchange(true)) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    return false;
  }
  return true;
}

BOOL Request::Pend(std::function<BOOL()> call, bool reads_body) {
  std::shared_ptr<Request> self = shared_from_this();
  // A query or read waits for the body's socket (and reads what it waited for): the
  // runner may watch it.
  const int socket = reads_body ? ReadSocket() : -1;
  bool posted = runner_.Post(
      [self, call = std::move(call)] {
        BOOL ok = call();
        INTERNET_ASYNC_RESULT result{static_cast<DWORD_PTR>(ok), ok ? ERROR_SUCCESS : GetLastError()};
        // The callback may make the next call at once.
        self->busy_ = false;
        self->Notify(INTERNET_STATUS_REQUEST_COMPLETE, &result, sizeof(result));
      },
      socket);
  if (!posted) {
    busy_ = false;
    SetLastError(cancelled_ ? ERROR_INTERNET_OPERATION_CANCELLED : ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  SetLastError(ERROR_IO_PENDING);
  return FALSE;
}

BOOL Request::Send(const std::vector<std::string>& headers, const void* body, DWORD body_size) {
  if (!asynchronous()) return SendNow(headers, body, body_size);
  if (!BeginCall()) return FALSE;
  {
    // A server that answers at once (a near one) is answered without a thread switch.
    std::lock_guard<std::mutex> use(use_mutex_);
    BOOL result = FALSE;
    if (!StartSend(headers, body, body_size) || AwaitHead(kInlineSendMs, &result)) {
      busy_ = false;
      return result;
    }
  }
  return Pend([this] {
    std::lock_guard<std::mutex> use(use_mutex_);
    BOOL result = FALSE;
    AwaitHead(kNoLimit, &result);
    return result;
  });
}

BOOL Request::Read(void* buffer, DWORD size, DWORD* bytes_read) {
  if (bytes_read == nullptr || (buffer == nullptr && size > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  BOOL result = FALSE;
  if (!asynchronous()) {
    ReadNow(buffer, size, bytes_read, ReadMode::kFill, &result);
    return result;
  }
  *bytes_read = 0;
  if (!BeginCall()) return FALSE;
  if (ReadNow(buffer, size, bytes_read, ReadMode::kAtHand, &result)) {
    busy_ = false;
    return result;
  }
  return Pend(
      [this, buffer, size, bytes_read] {
        BOOL done = FALSE;
        ReadNow(buffer, size, bytes_read, ReadMode::kWaitForSome, &done);
        return done;
      },
      /*reads_body=*/true);
}

BOOL Request::QueryAvailable(DWORD* bytes_available) {
  if (bytes_available == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  BOOL result = FALSE;
  if (!asynchronous()) {
    QueryNow(bytes_available, kNoLimit, &result);
    return result;
  }
  *bytes_available = 0;
  if (!BeginCall()) return FALSE;
  const bool flowing = answered_at_once_ >= kFlowingAfterAnswers;
  if (QueryNow(bytes_available, flowing ? kInlineQueryMs : 0, &result)) {
    if (!flowing) ++answered_at_once_;
    busy_ = false;
    return result;
  }
  answered_at_once_ = 0;
  return Pend(
      [this] {
        DWORD count = 0;
        BOOL done = FALSE;
        QueryNow(&count, kNoLimit, &done);
        return done;
      },
      /*reads_body=*/true);
}

}  // namespace wininet
