// Deep copies of media type records.
#include "media/media_type_copy.h"

#include <cstring>

namespace platform {
namespace media {

// Copies and frees media type records so that each copy has its own format block and its own
// reference on pUnk. CreateMediaTypeCopy and DeleteMediaType add the allocation of the record
// itself around CopyMediaType and FreeMediaTypeContents.
bool CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE& source) {
  *target = source;
  // The assignment above made target point at the source's format block; clearing it keeps the two
  // records from ever sharing one.
  target->pbFormat = nullptr;
  if (source.cbFormat != 0 && source.pbFormat != nullptr) {
    target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source.cbFormat));
    if (target->pbFormat == nullptr) {
      // This also wipes the pUnk taken over by the assignment, which has no reference added yet
      // and so must not be released later.
      std::memset(target, 0, sizeof(*target));
      return false;
    }
    std::memcpy(target->pbFormat, source.pbFormat, source.cbFormat);
  } else {
    // A size without a block, or a block of size 0, becomes an empty format, so size and pointer
    // agree.
    target->cbFormat = 0;
  }
  if (target->pUnk != nullptr) target->pUnk->AddRef();
  return true;
}

void FreeMediaTypeContents(AM_MEDIA_TYPE* type) {
  if (type->pbFormat != nullptr) CoTaskMemFree(type->pbFormat);
  // Cleared pointers make a second call on the same record harmless.
  type->pbFormat = nullptr;
  type->cbFormat = 0;
  if (type->pUnk != nullptr) type->pUnk->Release();
  type->pUnk = nullptr;
}

AM_MEDIA_TYPE* CreateMediaTypeCopy(const AM_MEDIA_TYPE& source) {
  auto* copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (copy == nullptr) return nullptr;
  if (!CopyMediaType(copy, source)) {
    // The failed copy left the record empty, so only the record needs freeing.
    CoTaskMemFree(copy);
    return nullptr;
  }
  return copy;
}

void DeleteMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return;
  FreeMediaTypeContents(type);
  CoTaskMemFree(type);
}

}  // namespace media
}  // namespace platform
