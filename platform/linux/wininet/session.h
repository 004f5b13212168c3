// A session (InternetOpenW): the user agent, the proxy settings and a libcurl share
// that holds the connection cache, DNS cache and TLS sessions of every request opened
// under it.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string>

#include "wininet/internet_handle.h"

namespace wininet {

class Session : public InternetHandle {
 public:
  // Null when libcurl cannot create the share.
  // `async`: INTERNET_FLAG_ASYNC, handed down to the handles opened from it.
  static std::shared_ptr<Session> Create(std::string agent, DWORD access_type, std::string proxy,
                                         std::string bypass, bool async);
  ~Session() override;

  CURLSH* share() const { return share_; }
  const std::string& agent() const { return agent_; }
  DWORD access_type() const { return access_type_; }
  const std::string& proxy() const { return proxy_; }
  const std::string& bypass() const { return bypass_; }

  // Held around every libcurl call that may touch the shared connection cache
  // (perform, adding and removing transfers): libcurl does not support that cache being
  // used by several threads at once, so the session's transfers take turns. Waits in
  // curl_multi_poll are made without it.
  std::mutex& transfer_lock() { return transfer_lock_; }

 private:
  Session(std::string agent, DWORD access_type, std::string proxy, std::string bypass);
  static void LockShare(CURL*, curl_lock_data data, curl_lock_access, void* self);
  static void UnlockShare(CURL*, curl_lock_data data, void* self);

  const std::string agent_;                      // user agent (UTF-8), empty for none
  const DWORD access_type_;                      // INTERNET_OPEN_TYPE_*
  const std::string proxy_;                      // proxy for INTERNET_OPEN_TYPE_PROXY, libcurl form
  const std::string bypass_;                     // hosts reached directly, libcurl's comma list
  CURLSH* share_ = nullptr;                      // connection, DNS and TLS-session caches
  std::mutex share_locks_[CURL_LOCK_DATA_LAST];  // one per kind of shared data
  std::mutex transfer_lock_;                     // see transfer_lock()
};

// A connection (InternetConnectW): where requests go and with which credentials.
class Connection : public InternetHandle {
 public:
  Connection(std::shared_ptr<Session> session, std::string host, INTERNET_PORT port, std::string user,
             std::string password, DWORD flags);

  Session& session() const { return *session_; }
  const std::string& host() const { return host_; }
  INTERNET_PORT port() const { return port_; }
  DWORD flags() const { return flags_; }

 private:
  const std::shared_ptr<Session> session_;  // the session it was opened on
  const std::string host_;                  // host name or address (UTF-8), IPv6 in brackets
  const INTERNET_PORT port_;                // port, 0 for the scheme's default
  const DWORD flags_;                       // INTERNET_FLAG_* given to InternetConnectW
};

}  // namespace wininet
