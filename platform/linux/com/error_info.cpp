// BSTRs and error objects. A BSTR is the text's length in bytes (32 bits) just ahead of
// the pointer, the UTF-16 text, and a terminator. Each thread holds at most one error
// object; its holder releases it when the thread ends.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "com/com_class.h"
#include "platform/com.h"

namespace {

std::size_t TextLength(const OLECHAR* text) {
  std::size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

BSTR AllocateBstr(const OLECHAR* text, std::size_t length) {
  std::size_t bytes = length * sizeof(OLECHAR);
  if (bytes > UINT32_MAX - sizeof(std::uint32_t) - sizeof(OLECHAR)) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(sizeof(std::uint32_t) + bytes + sizeof(OLECHAR)));
  if (block == nullptr) return nullptr;
  std::uint32_t prefix = static_cast<std::uint32_t>(bytes);
  std::memcpy(block, &prefix, sizeof(prefix));
  BSTR string = reinterpret_cast<BSTR>(block + sizeof(prefix));
  if (text != nullptr && length > 0) std::memcpy(string, text, bytes);
  string[length] = 0;
  return string;
}

// A copy of `text` for the caller (null for none); E_INVALIDARG without a place for it.
HRESULT CopyOut(BSTR text, BSTR* out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  if (text == nullptr) return S_OK;
  *out = AllocateBstr(text, SysStringLen(text));
  return *out == nullptr ? E_OUTOFMEMORY : S_OK;
}

// Replaces `*field` with a copy of `text`.
HRESULT Store(LPOLESTR text, BSTR* field) {
  BSTR copy = nullptr;
  if (text != nullptr) {
    copy = SysAllocString(text);
    if (copy == nullptr) return E_OUTOFMEMORY;
  }
  SysFreeString(*field);
  *field = copy;
  return S_OK;
}

// The object CreateErrorInfo makes: filled through ICreateErrorInfo by the thread that
// made it, then read through IErrorInfo by whoever takes it; not filled and read at once.
class ErrorObject final
    : public platform::ComClass<platform::Implements<IErrorInfo, IID_IErrorInfo>,
                                platform::Implements<ICreateErrorInfo, IID_ICreateErrorInfo>> {
 public:
  ErrorObject() = default;

  HRESULT STDMETHODCALLTYPE GetGUID(GUID* guid) override {
    if (guid == nullptr) return E_INVALIDARG;
    *guid = guid_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSource(BSTR* source) override { return CopyOut(source_, source); }
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR* description) override {
    return CopyOut(description_, description);
  }
  HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* help_file) override { return CopyOut(help_file_, help_file); }
  HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* help_context) override {
    if (help_context == nullptr) return E_INVALIDARG;
    *help_context = help_context_;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetGUID(REFGUID guid) override {
    guid_ = guid;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSource(LPOLESTR source) override { return Store(source, &source_); }
  HRESULT STDMETHODCALLTYPE SetDescription(LPOLESTR description) override {
    return Store(description, &description_);
  }
  HRESULT STDMETHODCALLTYPE SetHelpFile(LPOLESTR help_file) override { return Store(help_file, &help_file_); }
  HRESULT STDMETHODCALLTYPE SetHelpContext(DWORD help_context) override {
    help_context_ = help_context;
    return S_OK;
  }

 private:
  ~ErrorObject() override {
    SysFreeString(source_);
    SysFreeString(description_);
    SysFreeString(help_file_);
  }

  GUID guid_{};                 // interface that failed, GUID_NULL for none
  BSTR source_ = nullptr;       // who failed (a ProgID or a name), null for none
  BSTR description_ = nullptr;  // what went wrong, in words
  BSTR help_file_ = nullptr;    // path of a help file, null for none
  DWORD help_context_ = 0;      // topic in the help file
};

// The thread's error object, released when the thread ends.
struct ThreadErrorInfo {
  ThreadErrorInfo() = default;
  ThreadErrorInfo(const ThreadErrorInfo&) = delete;
  ThreadErrorInfo& operator=(const ThreadErrorInfo&) = delete;
  ~ThreadErrorInfo() {
    if (info != nullptr) info->Release();
  }
  IErrorInfo* info = nullptr;  // one reference held, null for none
};

thread_local ThreadErrorInfo thread_error_info;

}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
  if (text == nullptr) return nullptr;
  return AllocateBstr(text, TextLength(text));
}

void SysFreeString(BSTR text) {
  if (text == nullptr) return;
  std::free(reinterpret_cast<unsigned char*>(text) - sizeof(std::uint32_t));
}

UINT SysStringLen(BSTR text) {
  if (text == nullptr) return 0;
  std::uint32_t bytes = 0;
  std::memcpy(&bytes, reinterpret_cast<unsigned char*>(text) - sizeof(bytes), sizeof(bytes));
  return bytes / sizeof(OLECHAR);
}

HRESULT CreateErrorInfo(ICreateErrorInfo** info) {
  if (info == nullptr) return E_INVALIDARG;
  ErrorObject* object = new (std::nothrow) ErrorObject();
  *info = object;
  return object == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info) {
  if (reserved != 0) return E_INVALIDARG;
  if (info != nullptr) info->AddRef();
  IErrorInfo* old = thread_error_info.info;
  thread_error_info.info = info;
  if (old != nullptr) old->Release();  // last: its release may set another
  return S_OK;
}

HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info) {
  if (info == nullptr) return E_INVALIDARG;
  *info = nullptr;
  if (reserved != 0) return E_INVALIDARG;
  *info = thread_error_info.info;
  thread_error_info.info = nullptr;
  return *info == nullptr ? S_FALSE : S_OK;
}
