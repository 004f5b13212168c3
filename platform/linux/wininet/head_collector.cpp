/*
 * Builds one response head from libcurl's callbacks, line by line in TakeLine or, for an ICY
 * answer, from raw bytes in TakeRawBytes. Reset opens a transfer and StartAttempt wipes the head
 * for each attempt, so head_ holds the latest one's. A head libcurl may go on from stays
 * provisional until BodyStarted or EndTransfer settles it. Fields that other threads read change
 * under the lock; the rest belong to the driving thread.
 */
#include "wininet/head_collector.h"

#include <algorithm>
#include <utility>

#include "platform/wininet.h"

namespace wininet {

namespace {

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

void HeadCollector::Reset(const Follows& follows) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    head_.Clear();
    final_ = false;
    attempt_url_.clear();
  }
  follows_ = follows;
  saw_status_ = head_ended_ = request_sent_ = false;
  raw_head_.clear();
  head_bytes_ = 0;
}

void HeadCollector::StartAttempt(std::string url) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    head_.Clear();
    final_ = false;
    attempt_url_ = std::move(url);
  }
  saw_status_ = head_ended_ = false;
  request_sent_ = true;
  raw_head_.clear();
  head_bytes_ = 0;
}

DWORD HeadCollector::TakeLine(const char* data, std::size_t size) {
  if (saw_status_ && head_ended_) return ERROR_SUCCESS;  // trailer fields
  // Interim answers do not reset this count, so a run of 1xx heads shares one attempt's limit.
  head_bytes_ += size;
  if (head_bytes_ > kMaxHeadBytes) return ERROR_WINHTTP_HEADER_SIZE_OVERFLOW;
  std::string line(data, size);
  if (!saw_status_) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!head_.ParseStatusLine(line)) return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    saw_status_ = true;
    return ERROR_SUCCESS;
  }
  if (line == "\r\n" || line == "\n") {
    EndOfHead();
    return ERROR_SUCCESS;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  head_.AddFieldLine(std::move(line));
  return ERROR_SUCCESS;
}

void HeadCollector::EndOfHead() {
  std::lock_guard<std::mutex> lock(mutex_);
  int status = head_.status();
  if (status >= 100 && status < 200) {  // an interim answer; the real one follows
    head_.Clear();
    // The next line is then parsed as a status line again: a 100, its blank line and a 200 leave
    // the 200's head.
    saw_status_ = false;
    return;
  }
  head_ended_ = true;
  // libcurl may go on to another attempt after these; they become final only when
  // their body starts or the transfer ends.
  bool may_follow = (IsRedirect(status) && follows_.redirects && head_.Field("Location", 0) != nullptr) ||
                    (status == 401 && follows_.server_auth) || (status == 407 && follows_.proxy_auth);
  // A 302 without a Location, or a 401 without server_auth, is final at once.
  if (!may_follow) final_ = true;
}

DWORD HeadCollector::TakeRawBytes(const char* data, std::size_t size, std::string* body) {
  static const char kIcy[] = "ICY ";
  body->clear();
  raw_head_.append(data, size);
  // Compares only what has arrived: "IC" passes and waits for more, "HT" fails at once.
  std::size_t compared = std::min<std::size_t>(raw_head_.size(), 4);
  if (raw_head_.compare(0, compared, kIcy, compared) != 0) return ERROR_HTTP_INVALID_SERVER_RESPONSE;
  std::size_t end = raw_head_.find("\r\n\r\n");
  std::size_t separator = 4;
  std::size_t bare = raw_head_.find("\n\n");
  // The earlier blank line ends the head: with "\n\n" at 40 and "\r\n\r\n" at 90, the body starts
  // at 42.
  if (bare != std::string::npos && (end == std::string::npos || bare < end)) {
    end = bare;
    separator = 2;
  }
  if (end == std::string::npos) {
    return raw_head_.size() <= kMaxRawHeadBytes ? ERROR_SUCCESS : ERROR_WINHTTP_HEADER_SIZE_OVERFLOW;
  }
  // However the bytes were cut into pieces.
  if (end + separator > kMaxRawHeadBytes) return ERROR_WINHTTP_HEADER_SIZE_OVERFLOW;
  ResponseHead head;
  if (!head.ParseRaw(raw_head_.substr(0, end + separator))) return ERROR_HTTP_INVALID_SERVER_RESPONSE;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    head_ = std::move(head);
    final_ = true;
  }
  saw_status_ = head_ended_ = true;
  *body = raw_head_.substr(end + separator);
  raw_head_.clear();
  raw_head_.shrink_to_fit();
  return ERROR_SUCCESS;
}

void HeadCollector::BodyStarted() {
  // This unlocked read cannot race, since only the driving thread writes final_; the lock below is
  // for readers on other threads.
  if (final_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  final_ = true;
}

bool HeadCollector::EndTransfer() {
  // A head cut off before its blank line, or an interim answer alone, does not become final here.
  if (!final_ && saw_status_ && head_ended_) {
    std::lock_guard<std::mutex> lock(mutex_);
    final_ = true;
  }
  return final_;
}

std::string HeadCollector::AttemptUrl() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return attempt_url_;
}

}  // namespace wininet
