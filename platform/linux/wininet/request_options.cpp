// What libcurl is told before a send (the request's settings in libcurl's terms), and
// the request's options.
#include <cstdlib>
#include <string>
#include <vector>

#include "wininet/request.h"
#include "wininet/wide_text.h"

namespace wininet {

namespace {

// Redirects followed before a send fails with ERROR_HTTP_REDIRECT_FAILED.
constexpr long kMaxRedirects = 10;
// Where the system's trusted certificates are, by hash (kept when a test CA is added).
constexpr char kSystemCertificateDirectory[] = "/etc/ssl/certs";

}  // namespace

bool Request::SetOption(DWORD option, const void* buffer, DWORD length, DWORD* error) {
  if (!InternetHandle::SetOption(option, buffer, length, error)) return false;
  receive_timeout_ms_ = options().receive_timeout_ms;
  options_changed_ = true;  // picked up by the next call that drives the transfer
  return true;
}

bool Request::QueryOption(DWORD option, void* buffer, DWORD* length, DWORD* error) const {
  if (option != INTERNET_OPTION_URL) return InternetHandle::QueryOption(option, buffer, length, error);
  // The attempt's URL once one was made (redirects followed); the one asked for before.
  std::string url = head_.AttemptUrl();
  if (url.empty()) url = url_;
  *error = WriteWideText(url, buffer, length);
  return *error == ERROR_SUCCESS;
}

void Request::ApplyTimeouts() {
  // The receive time-out is the request's own (IdleTimer): libcurl's low-speed limit is an
  // average over a period, which a slow trickle fails and which counts time when no call
  // is waiting.
  HandleOptions options = this->options();
  curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout_ms));
}

bool Request::Configure(const std::vector<std::string>& headers, const void* body, DWORD body_size) {
  const Session& session = connection_->session();
  HandleOptions options = this->options();
  CURL* e = easy_;
  bool ok = curl_easy_setopt(e, CURLOPT_URL, url_.c_str()) == CURLE_OK;
  curl_easy_setopt(e, CURLOPT_SHARE, session.share());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, (flags_ & INTERNET_FLAG_NO_AUTO_REDIRECT) ? 0L : 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, http10_ ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
  // A response without an HTTP status line reaches OnBody raw: an "ICY" head is parsed
  // there, anything else fails the request.
  curl_easy_setopt(e, CURLOPT_HTTP09_ALLOWED, 1L);
  curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_USERAGENT, session.agent().empty() ? nullptr : session.agent().c_str());
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &Request::OnPrerequest);
  curl_easy_setopt(e, CURLOPT_PREREQDATA, this);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Request::OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Request::OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, static_cast<long>(kReceiveBufferBytes));

  // Proxy: the system's settings are the environment (http_proxy, https_proxy,
  // no_proxy), which libcurl reads itself when no proxy is set.
  if (session.access_type() == INTERNET_OPEN_TYPE_DIRECT) {
    curl_easy_setopt(e, CURLOPT_PROXY, "");
  } else if (session.access_type() == INTERNET_OPEN_TYPE_PROXY) {
    curl_easy_setopt(e, CURLOPT_PROXY, session.proxy().c_str());
    curl_easy_setopt(e, CURLOPT_NOPROXY, session.bypass().empty() ? nullptr : session.bypass().c_str());
  }
  if (!options.proxy_user.empty()) {
    curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, options.proxy_user.c_str());
    curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, options.proxy_password.c_str());
    curl_easy_setopt(e, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
  }
  // Server credentials answer the server's challenge. libcurl keeps them from any other
  // host (or port, or scheme) a redirect leads to, unless told otherwise; it is not.
  curl_easy_setopt(e, CURLOPT_UNRESTRICTED_AUTH, 0L);
  if (!options.user.empty()) {
    curl_easy_setopt(e, CURLOPT_USERNAME, options.user.c_str());
    curl_easy_setopt(e, CURLOPT_PASSWORD, options.password.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
  }
  receive_timeout_ms_ = options.receive_timeout_ms;
  ApplyTimeouts();
  options_changed_ = false;

  // TLS is verified against the system's store. SSL_CERT_FILE and SSL_CERT_DIR name
  // other ones, as for the OpenSSL-based programs on the system; a test may add one
  // trusted CA file, which takes SSL_CERT_FILE's place.
  const char* ca_file = std::getenv(PLATFORM_CA_FILE_ENV);
  if (ca_file == nullptr || *ca_file == '\0') ca_file = std::getenv("SSL_CERT_FILE");
  const char* ca_directory = std::getenv("SSL_CERT_DIR");
  if (ca_directory == nullptr || *ca_directory == '\0') ca_directory = nullptr;
  if (ca_file != nullptr && *ca_file != '\0') {
    curl_easy_setopt(e, CURLOPT_CAINFO, ca_file);
    curl_easy_setopt(e, CURLOPT_CAPATH, ca_directory != nullptr ? ca_directory : kSystemCertificateDirectory);
  } else if (ca_directory != nullptr) {
    curl_easy_setopt(e, CURLOPT_CAPATH, ca_directory);
  }

  curl_slist* list = nullptr;
  if (flags_ & INTERNET_FLAG_PRAGMA_NOCACHE) list = curl_slist_append(list, "Pragma: no-cache");
  if (!accept_.empty()) list = curl_slist_append(list, accept_.c_str());
  for (const std::string& header : headers) list = curl_slist_append(list, header.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);
  curl_slist_free_all(header_list_);
  header_list_ = list;

  curl_easy_setopt(e, CURLOPT_REFERER, referrer_.empty() ? nullptr : referrer_.c_str());
  body_.assign(static_cast<const char*>(body), body == nullptr ? 0 : body_size);
  if (verb_ == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (verb_ == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else {
    if (verb_ == "POST" || !body_.empty()) {
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, static_cast<long>(body_.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, body_.data());
    }
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, verb_ == "POST" ? nullptr : verb_.c_str());
  }
  return ok;
}

}  // namespace wininet
