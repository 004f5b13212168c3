// MediaType: the platform's AM_MEDIA_TYPE record with value semantics. It owns its
// format block (task memory, owned exactly when cbFormat is not 0) and one reference
// on pUnk when that is set. Same fields, same layout, no virtual operations, so the
// operations below apply to any AM_MEDIA_TYPE record.
#pragma once

#include "platform/platform.h"

// Gives the record the default value: all zero, then fixed-size samples and sample
// size 1. What it held is overwritten, not freed.
void ResetMediaType(AM_MEDIA_TYPE* type);
// Makes target an independent (deep) copy of source; target's old contents are
// overwritten, not freed. E_OUTOFMEMORY when the format block cannot be copied: the
// target then has no format block and no pUnk.
HRESULT DeepCopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);
// Frees the format block and releases pUnk; GUIDs, flags and sample size stay.
void ReleaseMediaTypeContents(AM_MEDIA_TYPE* type);
// For a record itself allocated in task memory (as enumerators hand them out): its
// contents, then the record. Null does nothing.
void DestroyTaskMediaType(AM_MEDIA_TYPE* type);

class MediaType : public AM_MEDIA_TYPE {
 public:
  MediaType() { ResetMediaType(this); }
  ~MediaType() { ReleaseMediaTypeContents(this); }
  MediaType(const MediaType&) = delete;

  // Deep copies; a failed format copy is not reported (see CopyFrom).
  MediaType& operator=(const AM_MEDIA_TYPE& source);
  MediaType& operator=(const MediaType& source) { return *this = static_cast<const AM_MEDIA_TYPE&>(source); }
  HRESULT CopyFrom(const AM_MEDIA_TYPE& source);

  void SetMajorType(REFGUID major) { majortype = major; }
  void SetMinorType(REFGUID minor) { subtype = minor; }

  // Same major type, subtype, format type and format bytes.
  bool operator==(const AM_MEDIA_TYPE& other) const;
  bool operator!=(const AM_MEDIA_TYPE& other) const { return !(*this == other); }
  // No major type or no format type: the connection protocol enumerates candidates.
  bool IsIncomplete() const;
  // Whether this type fits the pattern, whose GUID_NULL fields match anything.
  bool MatchesPattern(const AM_MEDIA_TYPE& pattern) const;
};

static_assert(sizeof(MediaType) == sizeof(AM_MEDIA_TYPE), "MediaType is exactly the platform record");
