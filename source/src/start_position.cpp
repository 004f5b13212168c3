// IInternetSourceInfo2: starting the next Load at a byte position of a version a host
// kept part of, and the validator it keeps for that.
#include "source/http_response.h"
#include "source/internet_source_filter.h"

namespace {

// The longest validator taken, in characters (the head keeps 255).
constexpr int kMaxValidatorChars = 255;

// Whether the text can go out as an If-Range: one line of printable text, not a weak
// ETag (If-Range compares strongly, so a weak one could never match).
bool IsSendableValidator(const WCHAR* validator) {
  if (validator == nullptr || validator[0] == 0 || lstrlenW(validator) > kMaxValidatorChars) return false;
  if (validator[0] == 'W' && validator[1] == '/') return false;
  for (const WCHAR* p = validator; *p != 0; ++p) {
    if (*p < 0x20 || *p == 0x7F) return false;
  }
  return true;
}

}  // namespace

HRESULT STDMETHODCALLTYPE InternetSourceFilter::SetStartPosition(ULONGLONG start, LPCWSTR validator) {
  platform::AutoLock loading(&load_lock_);
  if (load_called_) return E_UNEXPECTED;
  if (start == 0) {
    start_ = 0;
    start_validator_[0] = 0;
    return S_OK;
  }
  // Without a validator the rest could be of another version than the part kept.
  if (!IsSendableValidator(validator)) return E_INVALIDARG;
  start_ = start;
  lstrcpynW(start_validator_, validator, kMaxValidatorChars + 1);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE InternetSourceFilter::GetStartPosition(ULONGLONG* start) {
  if (start == nullptr) return E_INVALIDARG;
  platform::AutoLock hold(StateLock());
  if (response_ == nullptr) return E_UNEXPECTED;
  *start = response_->Start();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE InternetSourceFilter::GetValidator(LPWSTR* validator, BOOL* accepts_ranges) {
  if (validator == nullptr) return E_INVALIDARG;
  *validator = nullptr;
  platform::AutoLock hold(StateLock());
  if (response_ == nullptr) return E_UNEXPECTED;
  const FinalHead& head = response_->FinalAnswer();
  if (accepts_ranges != nullptr) *accepts_ranges = head.accepts_ranges ? TRUE : FALSE;
  // Only what SetStartPosition would take back: a server's odd text is no validator.
  if (!IsSendableValidator(head.validator)) return S_FALSE;
  const int chars = lstrlenW(head.validator) + 1;
  *validator = static_cast<LPWSTR>(CoTaskMemAlloc(sizeof(WCHAR) * chars));
  if (*validator == nullptr) return E_OUTOFMEMORY;
  lstrcpynW(*validator, head.validator, chars);
  return S_OK;
}
