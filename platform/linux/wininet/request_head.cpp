// libcurl's callbacks for the response head, with the request as user data: each hands
// its part to the head collector, lets nothing out, and fails the transfer with the
// collector's reason.
#include <new>
#include <string>

#include "wininet/request.h"

namespace wininet {

int Request::OnPrerequest(void* self, char*, char*, int, int) noexcept {
  // A new attempt (the first, after a redirect or for an authentication retry), its
  // connection made: what came before belonged to a response that was not the final one.
  Request* request = static_cast<Request*>(self);
  try {
    char* url = nullptr;
    curl_easy_getinfo(request->easy_, CURLINFO_EFFECTIVE_URL, &url);
    request->head_.StartAttempt(url != nullptr ? url : request->url_);
    request->sink_.Clear();
    return CURL_PREREQFUNC_OK;
  } catch (const std::bad_alloc&) {
    request->callback_error_ = ERROR_NOT_ENOUGH_MEMORY;
    return CURL_PREREQFUNC_ABORT;
  }
}

std::size_t Request::OnHeader(char* data, std::size_t size, std::size_t count, void* self) noexcept {
  Request* request = static_cast<Request*>(self);
  std::size_t length = size * count;
  DWORD error = ERROR_NOT_ENOUGH_MEMORY;
  try {
    error = request->head_.TakeLine(data, length);
  } catch (const std::bad_alloc&) {
  }
  if (error == ERROR_SUCCESS) return length;
  request->callback_error_ = error;
  return 0;
}

}  // namespace wininet
