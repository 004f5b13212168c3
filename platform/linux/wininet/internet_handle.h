// The objects behind HINTERNET values, and the table that maps handle values to them.
// A handle value is looked up on every call and the call holds a reference on the object
// while it runs, so a handle closed by another thread stays alive until the last call
// inside it returns.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "platform/wininet.h"

namespace wininet {

enum class HandleType { kSession, kConnection, kRequest };

// Settings a handle passes on to the handles opened from it (copied when the child is
// opened, as WinINet does).
struct HandleOptions {
  DWORD connect_timeout_ms = 60000;  // limit on establishing a connection
  DWORD receive_timeout_ms = 30000;  // a transfer that receives nothing for this long fails
  std::string user;                  // server user name (UTF-8), empty for none
  std::string password;              // server password (UTF-8)
  std::string proxy_user;            // proxy user name (UTF-8), empty for none
  std::string proxy_password;        // proxy password (UTF-8)
};

class InternetHandle {
 public:
  InternetHandle(HandleType type, std::shared_ptr<InternetHandle> parent);
  virtual ~InternetHandle() = default;
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;

  HandleType type() const { return type_; }
  const std::shared_ptr<InternetHandle>& parent() const { return parent_; }
  bool closed() const { return closed_.load(); }
  HINTERNET value() const { return value_; }
  DWORD_PTR context() const { return context_; }
  // Calls on this handle that would wait complete later through the callback: the session
  // is asynchronous, the handle has a non-zero context and a callback is set. Otherwise
  // every call waits, as in a synchronous session.
  bool asynchronous() const { return async_ && context_ != 0 && callback_.load() != nullptr; }

  // InternetSetStatusCallbackW: the callback this replaces.
  INTERNET_STATUS_CALLBACK SetCallback(INTERNET_STATUS_CALLBACK callback) {
    return callback_.exchange(callback);
  }
  // Calls the callback, when one is set and the context is not zero.
  void Notify(DWORD status, void* information, DWORD length);

  HandleOptions options() const;
  // Sets one option from InternetSetOptionW; false with the error code on failure.
  virtual bool SetOption(DWORD option, const void* buffer, DWORD length, DWORD* error);
  // Answers InternetQueryOptionW (`*length` in bytes, in and out); false with the error
  // code on failure, ERROR_INSUFFICIENT_BUFFER with `*length` the size needed.
  virtual bool QueryOption(DWORD option, void* buffer, DWORD* length, DWORD* error) const;

  // Marks the handle closed and wakes any call blocked on it; a call still pending ends
  // (its completion is reported), then INTERNET_STATUS_HANDLE_CLOSING, the handle's last
  // callback. Called once, from any thread.
  void Close();

 protected:
  virtual void OnClose() {}
  void SetOptions(const HandleOptions& options);
  void SetAsync(bool async) { async_ = async; }

 private:
  const HandleType type_;                         // what kind of handle this is
  const std::shared_ptr<InternetHandle> parent_;  // session of a connection, connection of a request
  std::atomic<bool> closed_{false};               // set by Close
  HINTERNET value_ = nullptr;                     // the handle value, set when it is registered
  DWORD_PTR context_ = 0;                         // the caller's value passed to callbacks, 0 for none
  bool async_ = false;                            // opened under an asynchronous session
  std::atomic<INTERNET_STATUS_CALLBACK> callback_{nullptr};  // status callback, null for none

  friend HINTERNET RegisterHandle(std::shared_ptr<InternetHandle> handle, DWORD_PTR context);
  mutable std::mutex options_mutex_;  // guards options_
  HandleOptions options_;             // this handle's settings
};

// The handle table. `context` is the caller's value for the handle's callbacks.
HINTERNET RegisterHandle(std::shared_ptr<InternetHandle> handle, DWORD_PTR context = 0);
// The object of a handle value, or null with ERROR_INVALID_HANDLE set.
std::shared_ptr<InternetHandle> FindHandle(HINTERNET value);
// The object when it is of the given type; null with ERROR_INVALID_HANDLE or
// ERROR_INTERNET_INCORRECT_HANDLE_TYPE set otherwise.
template <class T>
std::shared_ptr<T> FindHandleOf(HINTERNET value, HandleType type) {
  std::shared_ptr<InternetHandle> handle = FindHandle(value);
  if (!handle) return nullptr;
  if (handle->type() != type) {
    SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return nullptr;
  }
  return std::static_pointer_cast<T>(handle);
}
// Removes a handle and every handle opened from it (directly or not) and closes them.
// False with ERROR_INVALID_HANDLE for an unknown value.
bool CloseHandleTree(HINTERNET value);

}  // namespace wininet
