/*
 * Holds one reference on each pin while the list lives; CopyOut adds the caller's and needs index
 * below size().
 */
#include "media/pin_lists.h"

namespace platform {
namespace media {

PinList::PinList(const std::vector<IPin*>& pins) : pins_(pins) {
  for (IPin* pin : pins_) pin->AddRef();
}

PinList::~PinList() {
  for (IPin* pin : pins_) pin->Release();
}

HRESULT PinList::CopyOut(std::size_t index, IPin** out) const {
  *out = pins_[index];
  (*out)->AddRef();
  return S_OK;
}

}  // namespace media
}  // namespace platform
