// The lists a filter of the media runtime enumerates: its pins (IEnumPins) and the
// media types a pin offers (IEnumMediaTypes; the File Writer offers none).
#pragma once

#include <vector>

#include "media/list_enumerator.h"
#include "platform/dshow.h"

namespace platform {
namespace media {

// The filter's pins, each with one reference while the list lives.
class PinList {
 public:
  using Element = IPin*;

  explicit PinList(const std::vector<IPin*>& pins);
  ~PinList();
  PinList(const PinList&) = delete;
  PinList& operator=(const PinList&) = delete;

  std::size_t size() const { return pins_.size(); }
  // The pin with a reference for the caller.
  HRESULT CopyOut(std::size_t index, IPin** out) const;
  static void Free(IPin* pin) { pin->Release(); }

 private:
  std::vector<IPin*> pins_;  // each with one reference
};

// No media types: a pin that takes any type proposes none.
class NoTypes {
 public:
  using Element = AM_MEDIA_TYPE*;

  std::size_t size() const { return 0; }
  HRESULT CopyOut(std::size_t, AM_MEDIA_TYPE**) const { return E_UNEXPECTED; }
  static void Free(AM_MEDIA_TYPE*) {}
};

// Create(&enumerator, pins) and Create(&enumerator): new enumerators at the start.
using PinEnumerator = ListEnumerator<IEnumPins, IID_IEnumPins, PinList>;
using NoTypeEnumerator = ListEnumerator<IEnumMediaTypes, IID_IEnumMediaTypes, NoTypes>;

}  // namespace media
}  // namespace platform
