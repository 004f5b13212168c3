/*
 * Media type records own two things, a format block in task memory and a reference on pUnk, and
 * this code copies, frees and compares them on that basis. DeepCopyMediaType and
 * ReleaseMediaTypeContents are the pair the rest is built on. MediaType adds assignment, equality
 * and wildcard matching to the plain record.
 */
#include "framework/media_type.h"

#include <cstring>

void ResetMediaType(AM_MEDIA_TYPE* type) {
  std::memset(type, 0, sizeof(AM_MEDIA_TYPE));
  type->bFixedSizeSamples = TRUE;
  type->lSampleSize = 1;
}

HRESULT DeepCopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) {
  *target = *source;
  if (source->cbFormat != 0) {
    target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
    if (target->pbFormat == nullptr) {
      // The target holds no reference on pUnk, so it must not keep the pointer.
      target->cbFormat = 0;
      target->pUnk = nullptr;
      return E_OUTOFMEMORY;
    }
    std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
  }
  // The struct copy duplicated the bare pointer, so the target needs a reference of its own to
  // release later.
  if (target->pUnk != nullptr) target->pUnk->AddRef();
  return S_OK;
}

void ReleaseMediaTypeContents(AM_MEDIA_TYPE* type) {
  // The length decides whether there is a block to free. Zeroing it here makes a second call on
  // the same record do nothing.
  if (type->cbFormat != 0) {
    CoTaskMemFree(type->pbFormat);
    type->cbFormat = 0;
    type->pbFormat = nullptr;
  }
  if (type->pUnk != nullptr) {
    type->pUnk->Release();
    type->pUnk = nullptr;
  }
}

void DestroyTaskMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return;
  ReleaseMediaTypeContents(type);
  CoTaskMemFree(type);
}

MediaType& MediaType::operator=(const AM_MEDIA_TYPE& source) {
  CopyFrom(source);
  return *this;
}

HRESULT MediaType::CopyFrom(const AM_MEDIA_TYPE& source) {
  // Copying a record onto itself must stop here, because the release below would destroy the
  // source.
  if (&source == static_cast<const AM_MEDIA_TYPE*>(this)) return S_OK;
  ReleaseMediaTypeContents(this);
  // When this fails, the old contents are already gone and the record has the source's GUIDs with
  // no format block.
  return DeepCopyMediaType(this, &source);
}

namespace {

bool SameFormatBlock(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) {
  if (a.cbFormat != b.cbFormat) return false;
  // An empty block matches on length alone, so memcmp is not given pointers that may be null.
  return a.cbFormat == 0 || std::memcmp(a.pbFormat, b.pbFormat, a.cbFormat) == 0;
}

}  // namespace

bool MediaType::operator==(const AM_MEDIA_TYPE& other) const {
  return IsEqualGUID(majortype, other.majortype) && IsEqualGUID(subtype, other.subtype) &&
         IsEqualGUID(formattype, other.formattype) && SameFormatBlock(*this, other);
}

bool MediaType::IsIncomplete() const {
  return IsEqualGUID(majortype, GUID_NULL) || IsEqualGUID(formattype, GUID_NULL);
}

bool MediaType::MatchesPattern(const AM_MEDIA_TYPE& pattern) const {
  if (!IsEqualGUID(pattern.majortype, GUID_NULL) && !IsEqualGUID(pattern.majortype, majortype)) return false;
  if (!IsEqualGUID(pattern.subtype, GUID_NULL) && !IsEqualGUID(pattern.subtype, subtype)) return false;
  // GUID_NULL in the pattern matches everything. Without a format type in the pattern, its format
  // block is not compared either.
  if (IsEqualGUID(pattern.formattype, GUID_NULL)) return true;
  if (!IsEqualGUID(pattern.formattype, formattype)) return false;
  return SameFormatBlock(*this, pattern);
}
