/*
 * Keeps the filter's state and moves sample bytes into a file. SetFileName stores the name and its
 * UTF-8 path, Pause opens that path when leaving Stopped with a pin connected, the pin's Receive
 * hands each sample to WriteLocked, and Stop closes the descriptor through CloseFileLocked. The
 * state, the descriptor and the next write position are shared with the pin under one lock, which
 * the two Locked methods expect to be held already. Failed system calls come back as HRESULTs
 * through FromErrno.
 */
#include "media/file_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "com/builtin_classes.h"
#include "media/media_type_copy.h"
#include "media/pin_lists.h"

namespace platform {
namespace media {

namespace {

constexpr DWORD kErrorDiskFull = 112;

// The Win32 error of a failed open or write, as an HRESULT.
HRESULT FromErrno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return E_ACCESSDENIED;
    case ENOENT:
    case ENOTDIR:
      return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case ENOSPC:
    case EDQUOT:
      return HRESULT_FROM_WIN32(kErrorDiskFull);
    case ENOMEM:
      return E_OUTOFMEMORY;
    default:
      // Any other errno ends up here, even one from a failed open, such as EISDIR for a directory.
      return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
  }
}

// UTF-16 to UTF-8 for the file system; false when the text is not valid.
bool ToUtf8(const std::u16string& text, std::string* utf8) {
  // The length of -1 makes the count include the terminating zero. For u"é" it is 3: two bytes and
  // the zero, so the size check at the end compares 2 + 1 with 3.
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return false;
  std::vector<char> buffer(static_cast<size_t>(bytes));
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, buffer.data(), bytes, nullptr, nullptr);
  utf8->assign(buffer.data());
  return utf8->size() + 1 == static_cast<size_t>(bytes);  // no character written as a zero
}

// The copy, terminator included, comes from CoTaskMemAlloc, so whoever receives it frees it with
// CoTaskMemFree. Null means out of memory.
LPWSTR TaskCopy(const std::u16string& text) {
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  return copy;
}

}  // namespace

HRESULT FileWriter::Create(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateUnaggregated(outer, riid, ppv, [] { return new (std::nothrow) FileWriter(); });
}

FileWriter::FileWriter() = default;

// Covers a filter released without Stop or Disconnect. The graph pointer is left alone because it
// holds no reference.
FileWriter::~FileWriter() {
  if (fd_ >= 0) close(fd_);
  if (clock_ != nullptr) clock_->Release();
  if (peer_ != nullptr) peer_->Release();
  FreeMediaTypeContents(&type_);
}

HRESULT FileWriter::GetClassID(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = CLSID_FileWriter;
  return S_OK;
}

HRESULT FileWriter::Stop() {
  std::lock_guard<std::mutex> hold(lock_);
  // The filter counts as stopped even if the close then reports a lost write. A second Stop finds
  // no descriptor and returns S_OK.
  state_ = State_Stopped;
  return CloseFileLocked();
}

HRESULT FileWriter::Pause() {
  std::lock_guard<std::mutex> hold(lock_);
  // Only the step from Stopped opens the file; pausing a running filter keeps the file and its
  // position. An unconnected filter pauses without a file, and a failed open leaves the state
  // Stopped.
  if (state_ == State_Stopped && peer_ != nullptr) {
    if (file_name_.empty()) return E_UNEXPECTED;  // SetFileName first
    // Created new or emptied: the positions of this stream alone make up the file.
    int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return FromErrno(errno);
    fd_ = fd;
    // Marks of the last run must go: with ended_ still set, Receive would reject every sample.
    next_ = 0;
    ended_ = false;
    flushing_ = false;
  }
  state_ = State_Paused;
  return S_OK;
}

HRESULT FileWriter::Run(REFERENCE_TIME) {
  std::lock_guard<std::mutex> hold(lock_);
  if (state_ == State_Stopped) return VFW_E_WRONG_STATE;  // the graph pauses first
  state_ = State_Running;
  return S_OK;
}

HRESULT FileWriter::GetState(DWORD, FILTER_STATE* state) {
  if (state == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(lock_);
  *state = state_;
  return S_OK;
}

HRESULT FileWriter::SetSyncSource(IReferenceClock* clock) {
  std::lock_guard<std::mutex> hold(lock_);
  // The new clock is referenced before the old one is released, so setting the same clock again
  // cannot drop its last reference.
  if (clock != nullptr) clock->AddRef();
  if (clock_ != nullptr) clock_->Release();
  clock_ = clock;
  return S_OK;
}

HRESULT FileWriter::GetSyncSource(IReferenceClock** clock) {
  if (clock == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(lock_);
  *clock = clock_;
  if (clock_ != nullptr) clock_->AddRef();
  return S_OK;
}

HRESULT FileWriter::EnumPins(IEnumPins** enumerator) {
  std::vector<IPin*> pins;
  try {
    pins.push_back(&pin_);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return PinEnumerator::Create(enumerator, pins);
}

HRESULT FileWriter::FindPin(LPCWSTR id, IPin** pin) {
  if (id == nullptr || pin == nullptr) return E_POINTER;
  *pin = nullptr;
  if (std::u16string(id) != u"in") return VFW_E_NOT_FOUND;
  *pin = &pin_;
  pin_.AddRef();
  return S_OK;
}

HRESULT FileWriter::QueryFilterInfo(FILTER_INFO* info) {
  if (info == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(lock_);
  // achName holds 128 characters: a longer name is cut to 127 and the zero goes at index 127.
  size_t chars = std::min(name_.size(), static_cast<size_t>(127));
  std::memcpy(info->achName, name_.c_str(), chars * sizeof(WCHAR));
  info->achName[chars] = 0;
  info->pGraph = graph_;
  if (graph_ != nullptr) graph_->AddRef();
  return S_OK;
}

HRESULT FileWriter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  std::lock_guard<std::mutex> hold(lock_);
  graph_ = graph;
  name_ = name != nullptr ? name : u"";
  return S_OK;
}

HRESULT FileWriter::QueryVendorInfo(LPWSTR* vendor_info) {
  if (vendor_info != nullptr) *vendor_info = nullptr;
  return E_NOTIMPL;
}

HRESULT FileWriter::SetFileName(LPCOLESTR file_name, const AM_MEDIA_TYPE* type) {
  if (file_name == nullptr) return E_POINTER;
  std::u16string name(file_name);
  std::string path;
  // The new name is checked and converted before any field changes, so a refused call keeps the
  // earlier name.
  if (name.empty() || !ToUtf8(name, &path)) return E_INVALIDARG;
  std::lock_guard<std::mutex> hold(lock_);
  if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
  file_name_ = std::move(name);
  path_ = std::move(path);
  file_major_ = type != nullptr ? type->majortype : GUID_NULL;
  file_sub_ = type != nullptr ? type->subtype : GUID_NULL;
  return S_OK;
}

HRESULT FileWriter::GetCurFile(LPOLESTR* file_name, AM_MEDIA_TYPE* type) {
  if (file_name == nullptr) return E_POINTER;
  *file_name = nullptr;
  std::lock_guard<std::mutex> hold(lock_);
  if (file_name_.empty()) return E_FAIL;
  *file_name = TaskCopy(file_name_);
  if (*file_name == nullptr) return E_OUTOFMEMORY;
  if (type != nullptr) {
    std::memset(type, 0, sizeof *type);
    type->majortype = file_major_;
    type->subtype = file_sub_;
  }
  return S_OK;
}

ULONG FileWriter::GetMiscFlags() { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

// Writes one sample whole. A stream sample with start time 8192 and 4096 bytes fills bytes 8192 to
// 12287 and leaves next_ at 12288. The end time is ignored; the length comes from the sample's
// data length.
HRESULT FileWriter::WriteLocked(IMediaSample* sample) {
  BYTE* data = nullptr;
  HRESULT hr = sample->GetPointer(&data);
  if (FAILED(hr)) return hr;
  LONG length = sample->GetActualDataLength();
  if (length < 0 || (length > 0 && data == nullptr)) return E_INVALIDARG;
  LONGLONG position = next_;
  REFERENCE_TIME start = 0, end = 0;
  if (IsEqualGUID(type_.majortype, MEDIATYPE_Stream) && SUCCEEDED(sample->GetTime(&start, &end))) {
    if (start < 0) return E_INVALIDARG;
    position = start;
  }
  LONG written = 0;
  while (written < length) {
    ssize_t n = pwrite(fd_, data + written, static_cast<size_t>(length - written), position + written);
    if (n < 0 && errno == EINTR) continue;
    // pwrite may take only part of the data, hence the loop. A result of 0 sets no errno and would
    // repeat forever, so it is reported as a full disk.
    if (n <= 0) return FromErrno(n < 0 ? errno : ENOSPC);
    written += static_cast<LONG>(n);
  }
  // Moves only after a complete write, and follows the last sample written, which need not be the
  // furthest one in the file.
  next_ = position + length;
  return S_OK;
}

HRESULT FileWriter::CloseFileLocked() {
  if (fd_ < 0) return S_OK;
  int result = close(fd_);
  // Forgotten whatever close returned: Linux frees the descriptor even on an error, and closing
  // the number again could hit a file opened since.
  fd_ = -1;
  // A file system that reports a failed write only at close (NFS, quotas) says so here.
  return result == 0 || errno == EINTR ? S_OK : FromErrno(errno);
}

}  // namespace media
}  // namespace platform
