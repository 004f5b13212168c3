// Deep copies of media type records, as the runtime hands them across interfaces:
// the record and its format block on the COM task allocator, the pUnk referenced.
#pragma once

#include "platform/dshow.h"

namespace platform {
namespace media {

// Copies source into target (whose old contents are not freed). False, with target
// left empty, when the format block cannot be allocated.
bool CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE& source);
// Frees the format block and releases pUnk; the record itself stays.
void FreeMediaTypeContents(AM_MEDIA_TYPE* type);
// A task-allocated copy of source, or null when out of memory.
AM_MEDIA_TYPE* CreateMediaTypeCopy(const AM_MEDIA_TYPE& source);
// Frees a record made by CreateMediaTypeCopy (null is allowed).
void DeleteMediaType(AM_MEDIA_TYPE* type);

}  // namespace media
}  // namespace platform
