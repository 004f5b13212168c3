// The WinINet entry points: argument checks and handle look-ups in front of the session,
// connection and request objects.
#include <curl/curl.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/wininet.h"
#include "wininet/internet_handle.h"
#include "wininet/request.h"
#include "wininet/session.h"
#include "wininet/url_text.h"
#include "wininet/wide_text.h"

namespace {

using wininet::Connection;
using wininet::HandleType;
using wininet::Request;
using wininet::Session;

// Runs curl_global_init once per process, even when several threads open sessions together. The
// result is kept, so a failure is returned to later callers without another try.
bool InitialiseCurl() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ok;
}

// Splits a proxy list ("host:port", or "http=host:port https=..." entries separated by
// spaces or semicolons) into the proxy libcurl should use for http.
std::string ProxyFromList(const std::string& list) {
  // Holds the first entry without a scheme, used when no http= entry turns up. "https=a:1 b:2
  // http=c:3" gives c:3, "https=a:1 b:2" gives b:2, and "https=a:1" gives the empty string.
  std::string first;
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t end = list.find_first_of(" ;", at);
    std::string entry = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? list.size() : end + 1;
    // Neighbouring separators, as in "a; b", leave an empty entry between them.
    if (entry.empty()) continue;
    std::size_t equals = entry.find('=');
    if (equals == std::string::npos) {
      if (first.empty()) first = entry;
    } else if (entry.compare(0, equals, "http") == 0) {
      return entry.substr(equals + 1);
    }
  }
  return first;
}

// WinINet's bypass list (separated by spaces, semicolons or commas) in libcurl's form.
std::string BypassFromList(const std::string& list) {
  std::string out;
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t end = list.find_first_of(" ;,", at);
    std::string entry = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? list.size() : end + 1;
    if (entry.empty()) continue;
    // libcurl compares the entries with host names, so the marker is replaced by a name:
    // "<local>;a.example" becomes "localhost,a.example".
    if (entry == "<local>") entry = "localhost";
    if (!out.empty()) out += ",";
    out += entry;
  }
  return out;
}

// Additional request headers: lines separated by CR LF (or LF). A line holding any
// other control character, or no colon, is refused.
bool SplitHeaders(LPCWSTR headers, DWORD length, std::vector<std::string>* lines) {
  if (headers == nullptr) return true;
  // A length of -1 means that the text runs to its terminator. With any other length, a terminator
  // inside it still ends the text.
  std::string text = wininet::ToUtf8(headers, length == static_cast<DWORD>(-1) ? std::string::npos : length);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    // Only the CR that ends the line is dropped. One left inside the line is caught by the control
    // character check below.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    for (unsigned char c : line) {
      if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    }
    if (line.find(':') == std::string::npos) return false;
    // Lines before a refused one have already been added by then, so the list is meant for use
    // only after a true result.
    lines->push_back(line);
  }
  return true;
}

}  // namespace

// Checks the arguments, reduces the proxy lists to libcurl's form, and only then touches libcurl.
// Each failure sets its own last error and returns null before a handle is registered.
HINTERNET InternetOpenW(LPCWSTR agent, DWORD access_type, LPCWSTR proxy, LPCWSTR proxy_bypass, DWORD flags) {
  if (access_type != INTERNET_OPEN_TYPE_PRECONFIG && access_type != INTERNET_OPEN_TYPE_DIRECT &&
      access_type != INTERNET_OPEN_TYPE_PROXY) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if ((flags & ~INTERNET_FLAG_ASYNC) != 0) {  // offline mode is not offered
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string proxy_name;
  std::string bypass;
  if (access_type == INTERNET_OPEN_TYPE_PROXY) {
    proxy_name = ProxyFromList(wininet::ToUtf8(proxy));
    bypass = BypassFromList(wininet::ToUtf8(proxy_bypass));
    // A proxy was asked for by name, so a list without a usable entry is an error and does not
    // quietly become a direct connection.
    if (proxy_name.empty()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
  }
  // Has to come before Session::Create, which already calls into libcurl to make the share.
  if (!InitialiseCurl()) {
    SetLastError(ERROR_INTERNET_INTERNAL_ERROR);
    return nullptr;
  }
  std::shared_ptr<Session> session =
      Session::Create(wininet::ToUtf8(agent), access_type, std::move(proxy_name), std::move(bypass),
                      (flags & INTERNET_FLAG_ASYNC) != 0);
  if (!session) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return wininet::RegisterHandle(std::move(session));
}

BOOL InternetSetOptionW(HINTERNET handle, DWORD option, LPVOID buffer, DWORD length) {
  // The shared pointer keeps the object alive until this call returns, even if another thread
  // closes the handle meanwhile.
  std::shared_ptr<wininet::InternetHandle> object = wininet::FindHandle(handle);
  if (!object) return FALSE;
  DWORD error = 0;
  // The object reports its error through the last argument; it becomes the thread's last error
  // here.
  if (!object->SetOption(option, buffer, length, &error)) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

BOOL InternetQueryOptionW(HINTERNET handle, DWORD option, LPVOID buffer, DWORD* length) {
  // Tested before the look-up, so a null length gives this error whatever the handle is.
  if (length == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::shared_ptr<wininet::InternetHandle> object = wininet::FindHandle(handle);
  if (!object) return FALSE;
  DWORD error = 0;
  if (!object->QueryOption(option, buffer, length, &error)) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

HINTERNET InternetConnectW(HINTERNET session_handle, LPCWSTR server, INTERNET_PORT port, LPCWSTR user,
                           LPCWSTR password, DWORD service, DWORD flags, DWORD_PTR context) {
  // The look-up names the expected type, because the pointer is then used as a Session.
  std::shared_ptr<Session> session = wininet::FindHandleOf<Session>(session_handle, HandleType::kSession);
  if (!session) return nullptr;
  if (service != INTERNET_SERVICE_HTTP) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string host;
  // Tested apart from UrlHost, which also refuses an empty name but would have it reported as an
  // invalid URL.
  if (server == nullptr || server[0] == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!wininet::UrlHost(server, &host)) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return nullptr;
  }
  // A null user name passes this check and becomes an empty string below.
  if (wininet::HasLineBreak(user, std::string::npos)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The session pointer is copied into the connection, so the session object lives at least as
  // long as the connection does.
  auto connection = std::make_shared<Connection>(session, std::move(host), port, wininet::ToUtf8(user),
                                                 wininet::ToUtf8(password), flags);
  return wininet::RegisterHandle(std::move(connection), context);
}

HINTERNET HttpOpenRequestW(HINTERNET connection_handle, LPCWSTR verb, LPCWSTR object, LPCWSTR version,
                           LPCWSTR referrer, LPCWSTR* accept_types, DWORD flags, DWORD_PTR context) {
  std::shared_ptr<Connection> connection =
      wininet::FindHandleOf<Connection>(connection_handle, HandleType::kConnection);
  if (!connection) return nullptr;
  std::string target;
  // A null object name is accepted and gives the target "/". The referrer is optional too, but
  // must be free of control characters when given.
  if (!wininet::RequestTarget(object, &target) ||
      (referrer != nullptr && wininet::HasControlCharacters(referrer, std::string::npos))) {
    SetLastError(ERROR_INTERNET_INVALID_URL);
    return nullptr;
  }
  std::string method = verb == nullptr || verb[0] == 0 ? "GET" : wininet::ToUtf8(verb);
  // The method stands at the start of the request line, where a space would end it, so only bytes
  // 0x21 to 0x7E pass: "GET x" is refused. An empty or null verb has already become GET.
  for (unsigned char c : method) {
    if (c <= 0x20 || c >= 0x7F) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
  }
  // Only the exact text "HTTP/1.0" selects the older protocol below; null or any other version
  // passes false to Request::Create.
  std::string protocol = wininet::ToUtf8(version);
  DWORD error = 0;
  std::shared_ptr<Request> request =
      Request::Create(connection, method, std::move(target), protocol == "HTTP/1.0",
                      wininet::ToUtf8(referrer), flags, &error);
  if (!request) {
    SetLastError(error);
    return nullptr;
  }
  std::string accept;
  // The array ends at its first null pointer, and a null array means no Accept line from here. A
  // refused entry drops the request, which has no handle yet.
  for (LPCWSTR* type = accept_types; type != nullptr && *type != nullptr; ++type) {
    if (wininet::HasControlCharacters(*type, std::string::npos)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    accept += (accept.empty() ? "" : ", ") + wininet::ToUtf8(*type);
  }
  if (!accept.empty()) request->SetAcceptTypes("Accept: " + accept);
  // Registered last, so the caller never gets a handle to a request that is only partly set up.
  return wininet::RegisterHandle(std::move(request), context);
}

BOOL HttpSendRequestW(HINTERNET request_handle, LPCWSTR headers, DWORD headers_length, LPVOID optional,
                      DWORD optional_length) {
  std::shared_ptr<Request> request = wininet::FindHandleOf<Request>(request_handle, HandleType::kRequest);
  if (!request) return FALSE;
  std::vector<std::string> lines;
  // All lines are checked before Send is called, so one bad line means that nothing is sent. Null
  // headers give an empty list.
  if (!SplitHeaders(headers, headers_length, &lines)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return request->Send(lines, optional, optional_length);
}

BOOL HttpQueryInfoW(HINTERNET request_handle, DWORD info_level, LPVOID buffer, DWORD* buffer_length,
                    DWORD* index) {
  std::shared_ptr<Request> request = wininet::FindHandleOf<Request>(request_handle, HandleType::kRequest);
  if (!request) return FALSE;
  // Only the handle is checked here; the level and the pointers go to the request as given.
  return request->QueryInfo(info_level, buffer, buffer_length, index);
}

BOOL InternetQueryDataAvailable(HINTERNET request_handle, DWORD* bytes_available, DWORD flags, DWORD_PTR) {
  std::shared_ptr<Request> request = wininet::FindHandleOf<Request>(request_handle, HandleType::kRequest);
  if (!request) return FALSE;
  // No flag is supported. The context argument is unnamed and has no effect.
  if (flags != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return request->QueryAvailable(bytes_available);
}

BOOL InternetReadFile(HINTERNET request_handle, LPVOID buffer, DWORD bytes_to_read, DWORD* bytes_read) {
  std::shared_ptr<Request> request = wininet::FindHandleOf<Request>(request_handle, HandleType::kRequest);
  if (!request) {
    // The count is cleared for a bad handle as well, so a read loop that looks only at the count
    // stops and does not use a stale value.
    if (bytes_read != nullptr) *bytes_read = 0;
    return FALSE;
  }
  return request->Read(buffer, bytes_to_read, bytes_read);
}

BOOL InternetCloseHandle(HINTERNET handle) {
  // Null is answered here and never reaches CloseHandleTree.
  if (handle == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return wininet::CloseHandleTree(handle) ? TRUE : FALSE;
}

INTERNET_STATUS_CALLBACK InternetSetStatusCallbackW(HINTERNET handle, INTERNET_STATUS_CALLBACK callback) {
  std::shared_ptr<wininet::InternetHandle> object = wininet::FindHandle(handle);
  // A distinct value is needed because null is a legitimate answer: it means that no callback was
  // set before.
  if (!object) return INTERNET_INVALID_STATUS_CALLBACK;
  return object->SetCallback(callback);
}
