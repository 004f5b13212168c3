// The response head as libcurl hands it over: one attempt after another (redirects,
// authentication retries, interim answers), the last one final; and the head of a
// response without an HTTP status line ("ICY 200 OK"), which libcurl hands over as body.
#include <algorithm>
#include <string>

#include "wininet/request.h"

namespace wininet {

namespace {

// Longest head of a response without an HTTP status line.
constexpr std::size_t kMaxRawHead = 64 * 1024;
// Longest head of an attempt, interim answers included. libcurl refuses more than 300 KiB
// itself, but in words that tell it from nothing else (a receive error); one line longer
// than libcurl takes (100 KiB) never reaches us, and is told apart in ErrorFromCurl.
constexpr std::size_t kMaxHead = 256 * 1024;

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

int Request::OnPrerequest(void* self, char*, char*, int, int) {
  // A new attempt (the first, after a redirect or for an authentication retry), its
  // connection made: what came before belonged to a response that was not the final one.
  Request* request = static_cast<Request*>(self);
  char* url = nullptr;
  curl_easy_getinfo(request->easy_, CURLINFO_EFFECTIVE_URL, &url);
  {
    std::lock_guard<std::mutex> head_lock(request->head_mutex_);
    request->head_.Clear();
    request->head_final_ = false;
    request->attempt_url_ = url != nullptr ? url : request->url_;
  }
  request->saw_status_ = request->head_ended_ = false;
  request->request_sent_ = true;
  request->raw_head_.clear();
  request->head_bytes_ = 0;
  request->kept_.Clear();
  request->target_filled_ = 0;
  return CURL_PREREQFUNC_OK;
}

std::size_t Request::OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
  Request* request = static_cast<Request*>(self);
  std::size_t length = size * count;
  if (request->saw_status_ && request->head_ended_) return length;  // trailer fields
  request->head_bytes_ += length;
  if (request->head_bytes_ > kMaxHead) {
    request->callback_error_ = ERROR_WINHTTP_HEADER_SIZE_OVERFLOW;
    return 0;
  }
  std::string line(data, length);
  if (!request->saw_status_) {
    std::lock_guard<std::mutex> head_lock(request->head_mutex_);
    if (!request->head_.ParseStatusLine(line)) {
      request->callback_error_ = ERROR_HTTP_INVALID_SERVER_RESPONSE;
      return 0;
    }
    request->saw_status_ = true;
    return length;
  }
  if (line == "\r\n" || line == "\n") {
    request->EndOfHead();
    return length;
  }
  std::lock_guard<std::mutex> head_lock(request->head_mutex_);
  request->head_.AddFieldLine(line);
  return length;
}

void Request::EndOfHead() {
  std::lock_guard<std::mutex> head_lock(head_mutex_);
  int status = head_.status();
  if (status >= 100 && status < 200) {  // an interim answer; the real one follows
    head_.Clear();
    saw_status_ = false;
    return;
  }
  head_ended_ = true;
  // libcurl may go on to another attempt after these; they become final only when
  // their body starts or the transfer ends.
  bool may_follow = (IsRedirect(status) && !(flags_ & INTERNET_FLAG_NO_AUTO_REDIRECT) &&
                     head_.Field("Location", 0) != nullptr) ||
                    (status == 401 && !options().user.empty()) ||
                    (status == 407 && !options().proxy_user.empty());
  if (!may_follow) head_final_ = true;
}

std::size_t Request::TakeRawHead(const char* data, std::size_t size) {
  static const char kIcy[] = "ICY ";
  raw_head_.append(data, size);
  std::size_t compared = std::min<std::size_t>(raw_head_.size(), 4);
  if (raw_head_.compare(0, compared, kIcy, compared) != 0) {
    callback_error_ = ERROR_HTTP_INVALID_SERVER_RESPONSE;  // HTTP/0.9 is not accepted
    return 0;
  }
  std::size_t end = raw_head_.find("\r\n\r\n");
  std::size_t separator = 4;
  std::size_t bare = raw_head_.find("\n\n");
  if (bare != std::string::npos && (end == std::string::npos || bare < end)) {
    end = bare;
    separator = 2;
  }
  if (end == std::string::npos) {
    if (raw_head_.size() <= kMaxRawHead) return size;
    callback_error_ = ERROR_WINHTTP_HEADER_SIZE_OVERFLOW;
    return 0;
  }
  ResponseHead head;
  if (!head.ParseRaw(raw_head_.substr(0, end + separator))) {
    callback_error_ = ERROR_HTTP_INVALID_SERVER_RESPONSE;
    return 0;
  }
  {
    std::lock_guard<std::mutex> head_lock(head_mutex_);
    head_ = std::move(head);
    head_final_ = true;
  }
  saw_status_ = head_ended_ = true;
  std::string rest = raw_head_.substr(end + separator);
  raw_head_.clear();
  raw_head_.shrink_to_fit();
  Deliver(rest.data(), rest.size());
  return size;
}

}  // namespace wininet
