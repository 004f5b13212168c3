#include "wininet/internet_handle.h"

#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "wininet/url_text.h"
#include "wininet/wide_text.h"

namespace wininet {

namespace {

struct HandleTable {
  std::mutex mutex;                                                    // guards the fields below
  std::unordered_map<HINTERNET, std::shared_ptr<InternetHandle>> map;  // open handles by value
  std::uintptr_t next = 0;  // counter behind handle values; values are never reused
};

HandleTable& Table() {
  static HandleTable* table = new HandleTable;  // lives for the process: handles may outlive statics
  return *table;
}

bool DescendsFrom(const InternetHandle* handle, const InternetHandle* ancestor) {
  for (; handle != nullptr; handle = handle->parent().get()) {
    if (handle == ancestor) return true;
  }
  return false;
}

bool ReadDword(const void* buffer, DWORD length, DWORD* value, DWORD* error) {
  if (buffer == nullptr) {
    *error = ERROR_INVALID_PARAMETER;
    return false;
  }
  if (length < sizeof(DWORD)) {
    *error = ERROR_INTERNET_BAD_OPTION_LENGTH;
    return false;
  }
  std::memcpy(value, buffer, sizeof(DWORD));
  return true;
}

}  // namespace

InternetHandle::InternetHandle(HandleType type, std::shared_ptr<InternetHandle> parent)
    : type_(type), parent_(std::move(parent)) {
  if (parent_) {
    options_ = parent_->options();
    async_ = parent_->async_;
    callback_ = parent_->callback_.load();
  }
}

void InternetHandle::Notify(DWORD status, void* information, DWORD length) {
  INTERNET_STATUS_CALLBACK callback = callback_.load();
  if (callback != nullptr && context_ != 0) callback(value_, context_, status, information, length);
}

HandleOptions InternetHandle::options() const {
  std::lock_guard<std::mutex> lock(options_mutex_);
  return options_;
}

void InternetHandle::SetOptions(const HandleOptions& options) {
  std::lock_guard<std::mutex> lock(options_mutex_);
  options_ = options;
}

bool InternetHandle::SetOption(DWORD option, const void* buffer, DWORD length, DWORD* error) {
  HandleOptions changed = options();
  DWORD number = 0;
  // String options: the length counts characters (a byte count, twice as large, works
  // too since the text ends at its terminator).
  auto text = [&] { return ToUtf8(static_cast<LPCWSTR>(buffer), length); };
  switch (option) {
    case INTERNET_OPTION_CONNECT_TIMEOUT:
      if (!ReadDword(buffer, length, &number, error)) return false;
      changed.connect_timeout_ms = number;
      break;
    case INTERNET_OPTION_RECEIVE_TIMEOUT:
      if (!ReadDword(buffer, length, &number, error)) return false;
      changed.receive_timeout_ms = number;
      break;
    case INTERNET_OPTION_USERNAME:
      if (HasLineBreak(static_cast<LPCWSTR>(buffer), length)) {
        *error = ERROR_INVALID_PARAMETER;
        return false;
      }
      changed.user = text();
      break;
    case INTERNET_OPTION_PASSWORD:
      changed.password = text();
      break;
    case INTERNET_OPTION_PROXY_USERNAME:
      if (HasLineBreak(static_cast<LPCWSTR>(buffer), length)) {
        *error = ERROR_INVALID_PARAMETER;
        return false;
      }
      changed.proxy_user = text();
      break;
    case INTERNET_OPTION_PROXY_PASSWORD:
      changed.proxy_password = text();
      break;
    default:
      *error = ERROR_INTERNET_INVALID_OPTION;
      return false;
  }
  SetOptions(changed);
  return true;
}

bool InternetHandle::QueryOption(DWORD option, void* buffer, DWORD* length, DWORD* error) const {
  DWORD number = 0;
  switch (option) {
    case INTERNET_OPTION_CONNECT_TIMEOUT:
      number = options().connect_timeout_ms;
      break;
    case INTERNET_OPTION_RECEIVE_TIMEOUT:
      number = options().receive_timeout_ms;
      break;
    case INTERNET_OPTION_URL:
      *error = ERROR_INTERNET_INCORRECT_HANDLE_TYPE;  // a request's alone
      return false;
    default:
      *error = ERROR_INTERNET_INVALID_OPTION;
      return false;
  }
  if (buffer == nullptr || *length < sizeof(DWORD)) {
    *length = sizeof(DWORD);
    *error = ERROR_INSUFFICIENT_BUFFER;
    return false;
  }
  std::memcpy(buffer, &number, sizeof(number));
  *length = sizeof(DWORD);
  return true;
}

void InternetHandle::Close() {
  if (closed_.exchange(true)) return;
  OnClose();
  HINTERNET value = value_;
  Notify(INTERNET_STATUS_HANDLE_CLOSING, &value, sizeof(value));
}

HINTERNET RegisterHandle(std::shared_ptr<InternetHandle> handle, DWORD_PTR context) {
  HandleTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  // Small, aligned, never-reused values, like the system's.
  HINTERNET value = reinterpret_cast<HINTERNET>(0xCC0000 + 4 * ++table.next);
  handle->value_ = value;
  handle->context_ = context;
  table.map.emplace(value, std::move(handle));
  return value;
}

std::shared_ptr<InternetHandle> FindHandle(HINTERNET value) {
  // A reader's calls come in runs on one handle (a query and a read per sample): each
  // thread remembers the handle it found last and leaves the table and its lock alone
  // while it calls on that one. Values are never reused, and a closed handle is looked up
  // again (and no longer found).
  thread_local HINTERNET last_value = nullptr;
  thread_local std::weak_ptr<InternetHandle> last_handle;
  if (value == last_value && value != nullptr) {
    std::shared_ptr<InternetHandle> handle = last_handle.lock();
    if (handle && !handle->closed()) return handle;
  }
  HandleTable& table = Table();
  {
    std::lock_guard<std::mutex> lock(table.mutex);
    auto found = table.map.find(value);
    if (found != table.map.end()) {
      last_value = value;
      last_handle = found->second;
      return found->second;
    }
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

bool CloseHandleTree(HINTERNET value) {
  HandleTable& table = Table();
  std::vector<std::shared_ptr<InternetHandle>> closing;
  {
    std::lock_guard<std::mutex> lock(table.mutex);
    auto found = table.map.find(value);
    if (found == table.map.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    const InternetHandle* root = found->second.get();
    for (auto it = table.map.begin(); it != table.map.end();) {
      if (DescendsFrom(it->second.get(), root)) {
        closing.push_back(std::move(it->second));
        it = table.map.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& handle : closing) handle->Close();
  // The objects are freed here unless a call on another thread still holds them.
  return true;
}

}  // namespace wininet
