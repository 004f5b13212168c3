/*
 * Builds the upper two levels of the handle tree: a session that owns a libcurl share, and a
 * connection that holds its session through a shared pointer. Sessions come from Create, which
 * attaches the share and its lock callbacks before handing the object out. libcurl then calls back
 * with the session pointer, and the kind of data picks the mutex to lock or unlock.
 */
#include "wininet/session.h"

namespace wininet {

Session::Session(std::string agent, DWORD access_type, std::string proxy, std::string bypass)
    : InternetHandle(HandleType::kSession, nullptr),
      agent_(std::move(agent)),
      access_type_(access_type),
      proxy_(std::move(proxy)),
      bypass_(std::move(bypass)) {}

std::shared_ptr<Session> Session::Create(std::string agent, DWORD access_type, std::string proxy,
                                         std::string bypass, bool async) {
  std::shared_ptr<Session> session(
      new Session(std::move(agent), access_type, std::move(proxy), std::move(bypass)));
  session->SetAsync(async);
  CURLSH* share = curl_share_init();
  if (share == nullptr) return nullptr;
  // Stored before any option is set, so that the early return below still frees the share through
  // the destructor.
  session->share_ = share;
  curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Session::LockShare);
  curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Session::UnlockShare);
  curl_share_setopt(share, CURLSHOPT_USERDATA, session.get());
  if (curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT) != CURLSHE_OK ||
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK ||
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK) {
    return nullptr;
  }
  return session;
}

Session::~Session() {
  // Every request holds its session, so no transfer uses the share any more.
  if (share_ != nullptr) curl_share_cleanup(share_);
}

void Session::LockShare(CURL*, curl_lock_data data, curl_lock_access, void* self) {
  static_cast<Session*>(self)->share_locks_[data].lock();
}

void Session::UnlockShare(CURL*, curl_lock_data data, void* self) {
  static_cast<Session*>(self)->share_locks_[data].unlock();
}

// The base is initialised before session_, so it gets its argument before the pointer is moved
// from.
Connection::Connection(std::shared_ptr<Session> session, std::string host, INTERNET_PORT port,
                       std::string user, std::string password, DWORD flags)
    : InternetHandle(HandleType::kConnection, session),
      session_(std::move(session)),
      host_(std::move(host)),
      port_(port),
      flags_(flags) {
  // Works on a copy of the current options, so the settings other than the credentials stay as
  // they were.
  HandleOptions credentials = options();
  credentials.user = std::move(user);
  credentials.password = std::move(password);
  SetOptions(credentials);
}

}  // namespace wininet
