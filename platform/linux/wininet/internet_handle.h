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

  HandleOptions options() const;
  // Sets one option from InternetSetOptionW; false with the error code on failure.
  virtual bool SetOption(DWORD option, const void* buffer, DWORD length, DWORD* error);

  // Marks the handle closed and wakes any call blocked on it. Called once, from any thread.
  void Close();

 protected:
  virtual void OnClose() {}
  void SetOptions(const HandleOptions& options);

 private:
  const HandleType type_;                         // what kind of handle this is
  const std::shared_ptr<InternetHandle> parent_;  // session of a connection, connection of a request
  std::atomic<bool> closed_{false};               // set by Close
  mutable std::mutex options_mutex_;              // guards options_
  HandleOptions options_;                         // this handle's settings
};

// The handle table.
HINTERNET RegisterHandle(std::shared_ptr<InternetHandle> handle);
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
